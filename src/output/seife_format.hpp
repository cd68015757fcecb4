// The SEIFE text format's fixed columns. A Fortran reader takes these by
// column, so every field has exactly its width or the set is not written.
//
// Line 1: "Taurus data   " + station text + start line.
// Line 2: 60 columns: 1-10 sample count, 11-30 "(f10.0)", 31-40 interval in
//         seconds, 41-50 start minute of the day (f10.1), 51-60 seconds (f10.3).
// Then one sample a line (output/sample_field.hpp).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace chansplit {

// Line 1 (and the transcript's closing line of a set, with its end line).
inline std::string title_line(std::string_view station_text, std::string_view time_line) {
  return std::string("Taurus data   ").append(station_text).append(time_line);
}

// The value rounded (half away from zero) to `decimals` decimals, right-
// aligned in `width` characters; nothing when it does not fit.
std::optional<std::string> fixed_field(double value, int width, int decimals);

// The interval's number text for columns 31-40, with a point even when it is
// whole: a Fortran f10.3 reads " 10" as .010, " 10." as 10. Nothing when it
// does not fit.
std::optional<std::string> interval_text(double interval);

// Replaces the line's characters from `column` (from 1) by the text; the line
// keeps its length.
void overlay(std::string& line, int column, std::string_view text);

// Line 2 from its four parts; the two text parts are overlaid at columns 1 and
// 31 after the fixed fields are in place, so the line always has 60 columns.
std::string description_line(std::string_view count_text, std::string_view interval_text,
                             std::string_view minutes_field, std::string_view seconds_field);

}  // namespace chansplit
