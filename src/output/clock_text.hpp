// Times on the run's clock as the quick look writes them: the time of day,
// the date or the days on, and the minutes and seconds the data file and the
// control file count. The run's clock counts seconds after midnight of its
// first day.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace chansplit {

// A time on the run's clock as the day it falls on (0 for the first) and the
// seconds into that day.
struct ClockTime {
  double day = 0;
  double seconds = 0;
};

// Rounded to `decimals` places first, so 59.9996 s does not show as 60.
ClockTime split_clock(double seconds, int decimals);

// "HH:MM:SS.ddd", the seconds to `decimals` places, without trailing zeros
// when `trim`.
std::string time_of_day_text(double seconds, int decimals, bool trim);

// Day numbers (days since 1970-01-01) as a calendar date ("2026-12-22");
// proleptic Gregorian, as the dates of the export.
std::string date_text(long long days);

// The day of the run's clock: a date where the run has one, else days on
// from the first ("+1 day"); empty for the first day without a date.
std::string day_text(double day, const std::optional<long long>& first_day);

// "M min S s" on the run's clock, the seconds to `decimals` places (without
// trailing zeros when `trim`).
std::string minutes_and_seconds(double seconds, int decimals, bool trim);

// Two times in a sentence, "10:23:45.26" and "10:23:45.43 on 2026-12-21":
// with the date after the second, and after the first too where its day
// differs; without dates, each with its days on ("+1 day") where it has any.
std::pair<std::string, std::string> times_in_note(double from, double to, const std::optional<long long>& first_day);

// A time on the run's clock as the axis shows it, the time of day:
// "10:23:45.25" with `decimals` digits after the point.
std::string clock_label(double seconds, int decimals);

// The day of a time on the run's clock, as the axis shows it under a tick:
// the date ("2026-12-22") when the run has one, else "+1 day" and so on
// (empty on the first day).
std::string day_label(double seconds, int decimals, const std::optional<long long>& first_day);

// The same time as the data file and the control file count it: "623 min
// 45.25 s" after midnight of the first day.
std::string minutes_label(double seconds, int decimals);

}  // namespace chansplit
