// The stretch of time that every completed set covers: from the latest start
// to the earliest end, in seconds of the day (the date is not used).
#pragma once

#include "io/console.hpp"
#include "taurus/time_of_day.hpp"

namespace chansplit {

struct TimeWindow {
  double latest_start = 0;
  double earliest_end = 86400;
  // Split values, computed only when a set is folded in; 0 until then.
  double start_minutes = 0;
  double start_seconds = 0;  // rounded to 3 decimals
  double end_minutes = 0;
  double end_seconds = 0;  // rounded to 3 decimals
};

void update_time_window(TimeWindow& window, const TimeOfDay& start, const TimeOfDay& end);

// " common start time = ... min ... sec" and the same for the end.
void print_window_summary(Console& console, const TimeWindow& window);

}  // namespace chansplit
