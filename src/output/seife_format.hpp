// The SEIFE text format's fixed columns. A Fortran reader takes these by
// column, so every field has exactly its width or the set is not written.
//
// Line 1: "Taurus data   " + station text + start line.
// Line 2: 60 columns: 1-10 sample count, 11-30 "(f10.0)", 31-40 interval in
//         seconds, 41-50 start minute of the day (f10.1), 51-60 seconds (f10.3).
// Then one sample a line, "#########." (rounded, right-aligned, then a point;
// the rounding is done as samples are read, see taurus/whole_sample.hpp).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "io/files.hpp"
#include "io/simd.hpp"
#include "taurus/whole_sample.hpp"

namespace chansplit {

inline constexpr int sample_width = 10;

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

// Writes the sample's ten characters at out (it must lie within
// smallest_sample and largest_sample); returns the position after them.
char* sample_picture(WholeSample sample, char* out);

// Line 2 from its four parts; the two text parts are overlaid at columns 1 and
// 31 after the fixed fields are in place, so the line always has 60 columns.
std::string description_line(std::string_view count_text, std::string_view interval_text,
                             std::string_view minutes_field, std::string_view seconds_field);

// All sample lines, formatted into large chunks (every sample must fit).
// `path` is there for tests and benchmarks, which try every path; it must be
// one that can_run accepts.
void write_sample_lines(OutputFile& file, const WholeSample* samples, long long count, VectorPath path = widest_path());

}  // namespace chansplit
