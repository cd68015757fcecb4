// The stretch of time that every completed set covers: from the latest start
// to the earliest end, in seconds on the run's clock (after midnight of the
// first set's start day; a later day counts on, past 86400).
#pragma once

#include <limits>

#include "io/console.hpp"

namespace chansplit {

struct TimeWindow {
  // No limits until the first set is folded in: on the run's clock a set may
  // lie beyond the first day, or before it.
  double latest_start = -std::numeric_limits<double>::infinity();
  double earliest_end = std::numeric_limits<double>::infinity();
  // Split values, computed only when a set is folded in; 0 until then.
  double start_minutes = 0;
  double start_seconds = 0;  // rounded to 3 decimals, in [0, 60)
  double end_minutes = 0;
  double end_seconds = 0;  // rounded to 3 decimals, in [0, 60)
};

// Folds in a set's start and end, in seconds on the run's clock.
void update_time_window(TimeWindow& window, double start, double end);

// Whether the window, as its split values write it, ends before it starts:
// the sets share no time span. Equal start and end is a window of one instant.
bool window_is_empty(const TimeWindow& window);

// " common start time = ... min ... sec" and the same for the end.
void print_window_summary(Console& console, const TimeWindow& window);

}  // namespace chansplit
