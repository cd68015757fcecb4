#include "output/time_window.hpp"

#include <algorithm>
#include <cmath>

#include "io/text.hpp"

namespace chansplit {
namespace {

void split(double seconds_of_day, double& minutes, double& seconds) {
  minutes = std::trunc(seconds_of_day / 60);
  seconds = round_half_away((seconds_of_day - minutes * 60) * 1000) / 1000;
}

}  // namespace

void update_time_window(TimeWindow& window, const TimeOfDay& start, const TimeOfDay& end) {
  window.latest_start = std::max(window.latest_start, start.seconds_of_day());
  split(window.latest_start, window.start_minutes, window.start_seconds);
  window.earliest_end = std::min(window.earliest_end, end.seconds_of_day());
  split(window.earliest_end, window.end_minutes, window.end_seconds);
}

void print_window_summary(Console& console, const TimeWindow& window) {
  console.write_line(" common start time = " + number_text(window.start_minutes) + " min " +
                     number_text(window.start_seconds) + " sec");
  console.write_line(" common  end  time = " + number_text(window.end_minutes) + " min " +
                     number_text(window.end_seconds) + " sec");
}

}  // namespace chansplit
