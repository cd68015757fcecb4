#include "output/time_window.hpp"

#include <algorithm>
#include <cmath>

#include "io/number_text.hpp"

namespace chansplit {
namespace {

// Whole minutes by floor, so that the seconds lie in [0, 60) before midnight
// of the first day as after it; seconds that round up to 60 carry into the
// minute.
void split(double time, double& minutes, double& seconds) {
  minutes = std::floor(time / 60);
  seconds = rounded_to(time - minutes * 60, 3);
  if (seconds >= 60) {
    minutes += 1;
    seconds = 0;
  }
}

}  // namespace

void update_time_window(TimeWindow& window, double start, double end) {
  window.latest_start = std::max(window.latest_start, start);
  split(window.latest_start, window.start_minutes, window.start_seconds);
  window.earliest_end = std::min(window.earliest_end, end);
  split(window.earliest_end, window.end_minutes, window.end_seconds);
}

bool window_is_empty(const TimeWindow& window) {
  return window.end_minutes < window.start_minutes ||
         (window.end_minutes == window.start_minutes && window.end_seconds < window.start_seconds);
}

void print_window_summary(Console& console, const TimeWindow& window) {
  console.write_line(" common start time = " + number_text(window.start_minutes) + " min " +
                     number_text(window.start_seconds) + " sec");
  console.write_line(" common  end  time = " + number_text(window.end_minutes) + " min " +
                     number_text(window.end_seconds) + " sec");
}

}  // namespace chansplit
