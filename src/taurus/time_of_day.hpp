// The time of day in a block's start or end line ("Start Time: 2026-12-21_10:23:45.250").
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace chansplit {

inline constexpr double seconds_per_day = 86400;

struct TimeOfDay {
  double hours = 0;
  double minutes = 0;
  double seconds = 0;
  double seconds_of_day() const { return hours * 3600 + minutes * 60 + seconds; }
};

// The time after the line's first "_", as hours:minutes:seconds.
TimeOfDay time_of_day(std::string_view line);

// The day of the line as a day number (days since 1970-01-01): the text
// before the first "_" must end with a calendar date YYYY-MM-DD. Nothing
// when there is no such date.
std::optional<long long> day_of(std::string_view line);

// A start or end line read once: its time of day and, when it has one, its date.
struct StampedTime {
  TimeOfDay time;
  std::optional<long long> day;
};

inline StampedTime stamped_time(std::string_view line) { return {time_of_day(line), day_of(line)}; }

// The date and time of a start or end line as a message names them, the "_"
// shown as a blank ("2026-12-21 10:25:00.010"); the time alone where the line
// has no date; empty where it has no "_" or nothing after it.
std::string clock_text(std::string_view line);

}  // namespace chansplit
