// One clock for the whole run: seconds after midnight of the start day of the
// first set written. The SEIFE format has no date, so a later day can only be
// written as more minutes; a data file's line 2 and the control file's window
// must count on the same clock for the filter program to cut across midnight.
#pragma once

#include <optional>

#include "taurus/time_of_day.hpp"

namespace chansplit {

struct RunClock {
  bool started = false;                // set by the first set written
  std::optional<long long> first_day;  // that set's start day; none: the run ignores dates
};

// A set's start and end on the run's clock.
struct SetSpan {
  long long start_day_offset = 0;  // days from the first set's start day
  double start = 0;                // seconds on the run's clock
  double end = 0;
};

// The clock as it stands once a set with this start line is written: the
// first set written starts it.
RunClock clock_with_set(const RunClock& clock, const StampedTime& start);

// Dates count where the clock uses them: a later date adds a day, an earlier
// one takes one off, a start without a date is on the first set's day, an end
// without one is on its set's start day. Where dates are not used, an end
// earlier than its start is on the next day, since no recording ends before
// it starts.
SetSpan set_span(const RunClock& clock, const StampedTime& start, const StampedTime& end);

}  // namespace chansplit
