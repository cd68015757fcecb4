/*
 * Reads the calendar date just before a line's first underscore and the clock time after it. The
 * clock fields are read leniently, whereas the date must match its pattern and exist in the
 * calendar, or there is no day. The message text relies on that same date test to decide whether
 * to show a date.
 */
#include "taurus/time_of_day.hpp"

#include <chrono>

#include "io/text.hpp"

namespace chansplit {

TimeOfDay time_of_day(std::string_view line) {
  std::string_view text = after_first(line, '_');
  TimeOfDay time;
  time.hours = lenient_value(text);
  text = after_first(text, ':');
  time.minutes = lenient_value(text);
  text = after_first(text, ':');
  time.seconds = lenient_value(text);
  return time;
}

std::optional<long long> day_of(std::string_view line) {
  const std::size_t mark = line.find('_');
  // Fewer than ten characters before the mark would make mark - 10 wrap around.
  if (mark == std::string_view::npos || mark < 10) return std::nullopt;
  const std::string_view date = line.substr(mark - 10, 10);
  int fields[3] = {0, 0, 0};
  int field = 0;
  for (std::size_t i = 0; i < date.size(); ++i) {
    // Each hyphen moves on to the next field, so "2026-12-21" fills 2026, 12 and 21.
    if (i == 4 || i == 7) {
      if (date[i] != '-') return std::nullopt;
      ++field;
    } else if (date[i] >= '0' && date[i] <= '9') {
      fields[field] = fields[field] * 10 + (date[i] - '0');
    } else {
      return std::nullopt;
    }
  }
  const std::chrono::year_month_day ymd{std::chrono::year{fields[0]},
                                        std::chrono::month{static_cast<unsigned>(fields[1])},
                                        std::chrono::day{static_cast<unsigned>(fields[2])}};
  // Refuses well-formed but impossible dates such as 2026-02-30.
  if (!ymd.ok()) return std::nullopt;
  return std::chrono::sys_days(ymd).time_since_epoch().count();
}

std::string clock_text(std::string_view line) {
  const std::size_t mark = line.find('_');
  if (mark == std::string_view::npos) return {};
  std::string_view time = trim_blanks(line.substr(mark + 1));
  while (!time.empty() && (time.back() == '\r' || is_blank(time.back()))) time.remove_suffix(1);
  if (time.empty()) return {};
  // A day was found only if mark is at least 10, which the substr below needs.
  if (!day_of(line)) return std::string(time);
  return std::string(line.substr(mark - 10, 10)) + " " + std::string(time);
}

}  // namespace chansplit
