// The sample lines of a SEIFE data file: one sample a line, "#########."
// (rounded, right-aligned, then a point; the rounding is done as samples are
// read, see taurus/whole_sample.hpp). The portable writer and the choice of
// path are in sample_field.cpp, the vector kernels in a file a path beside it.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "io/files.hpp"
#include "io/simd.hpp"
#include "taurus/whole_sample.hpp"

namespace chansplit {

inline constexpr int sample_width = 10;

// Writes the sample's ten characters at out (it must lie within
// smallest_sample and largest_sample); returns the position after them.
char* sample_picture(WholeSample sample, char* out);

// The sample a field of ten characters shows, as sample_picture writes it
// (inline: the quick look reads a data file back a field at a time). The
// first eight characters are read as one word, with no branch on the value:
// of the bytes before the ninth, only digits (0x30 to 0x39) have bit 4 set,
// and of the others (blanks, the minus sign) only the minus sign (0x2D) has
// bit 0. Blanks count as '0' digits; the ninth character is always a digit.
inline WholeSample read_sample_field(const char* field) {
  static_assert(std::endian::native == std::endian::little);
  std::uint64_t head;
  std::memcpy(&head, field, 8);
  const std::uint64_t digits = ((head >> 4) & 0x0101010101010101) * 0xFF;
  const bool negative = (head & ~digits & 0x0101010101010101) != 0;
  std::uint64_t v = ((head & digits) | (0x3030303030303030 & ~digits)) - 0x3030303030303030;
  v = (v * 10 + (v >> 8)) & 0x00FF00FF00FF00FF;  // pairs, first character lowest
  v = (v * 100 + (v >> 16)) & 0x0000FFFF0000FFFF;
  v = (v * 10000 + (v >> 32)) & 0xFFFFFFFF;
  const auto value = static_cast<std::int32_t>(v * 10 + static_cast<std::uint64_t>(field[8] - '0'));
  return negative ? -value : value;
}

// A sample line's bytes: the field and the line end.
inline constexpr long long sample_line_size = sample_width + static_cast<long long>(line_end.size());

// All sample lines, formatted into large chunks (every sample must fit), on
// the active vector path.
void write_sample_lines(OutputFile& file, const WholeSample* samples, long long count);
// The same lines formatted into `out`, which has room for them and 16 bytes
// more (the last field's 16-byte store runs past its line); returns their end.
char* put_sample_lines(const WholeSample* samples, long long count, char* out);

}  // namespace chansplit
