// The sample lines of a SEIFE data file: one sample a line, "#########."
// (rounded, right-aligned, then a point; the rounding is done as samples are
// read, see taurus/whole_sample.hpp). The portable writer and the choice of
// path are in sample_field.cpp, the vector kernels in a file a path beside it.
#pragma once

#include "io/files.hpp"
#include "io/simd.hpp"
#include "taurus/whole_sample.hpp"

namespace chansplit {

inline constexpr int sample_width = 10;

// Writes the sample's ten characters at out (it must lie within
// smallest_sample and largest_sample); returns the position after them.
char* sample_picture(WholeSample sample, char* out);

// All sample lines, formatted into large chunks (every sample must fit), on
// the active vector path.
void write_sample_lines(OutputFile& file, const WholeSample* samples, long long count);

}  // namespace chansplit
