#include "taurus/time_of_day.hpp"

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

}  // namespace chansplit
