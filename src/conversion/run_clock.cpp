/*
 * Places each set's start and end, in seconds, on a clock whose day the first set written fixes.
 */
#include "conversion/run_clock.hpp"

namespace chansplit {

RunClock clock_with_set(const RunClock& clock, const StampedTime& start) {
  if (clock.started) return clock;
  return {.started = true, .first_day = start.day};
}

SetSpan set_span(const RunClock& clock, const StampedTime& start, const StampedTime& end) {
  constexpr double day = seconds_per_day;
  SetSpan span;
  const bool dated = clock.first_day.has_value();
  // Negative for an earlier day: a start at 23:00 the day before gives 82800 - 86400 = -3600.
  if (dated && start.day) span.start_day_offset = *start.day - *clock.first_day;
  span.start = start.time.seconds_of_day() + day * static_cast<double>(span.start_day_offset);
  if (dated && end.day) {
    span.end = end.time.seconds_of_day() + day * static_cast<double>(*end.day - *clock.first_day);
  } else {
    span.end = end.time.seconds_of_day() + day * static_cast<double>(span.start_day_offset);
    // Past midnight without dates, 23:59 to 00:01 gives 86340 and 60 + 86400 = 86460.
    if (end.time.seconds_of_day() < start.time.seconds_of_day()) span.end += day;
  }
  return span;
}

}  // namespace chansplit
