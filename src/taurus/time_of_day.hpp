// The time of day in a block's start or end line ("Start Time: 2026-12-21_10:23:45.250").
#pragma once

#include <string_view>

namespace chansplit {

struct TimeOfDay {
  double hours = 0;
  double minutes = 0;
  double seconds = 0;
  double seconds_of_day() const { return hours * 3600 + minutes * 60 + seconds; }
};

// The time after the line's first "_", as hours:minutes:seconds.
TimeOfDay time_of_day(std::string_view line);

}  // namespace chansplit
