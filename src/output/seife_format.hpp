// The SEIFE text format's fixed columns. A Fortran reader takes these by
// column, so every field has exactly its width or the set is not written.
//
// Line 1: "Taurus data   " + station text + start line.
// Line 2: 60 columns: 1-10 sample count, 11-30 "(f10.0)", 31-40 interval in
//         seconds, 41-50 start minute of the day (f10.1), 51-60 seconds (f10.3).
// Then one sample a line, "#########." (rounded, right-aligned, then a point).
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "run/files.hpp"

namespace chansplit {

inline constexpr int sample_width = 10;

// The value rounded (half away from zero) to `decimals` decimals, right-
// aligned in `width` characters; nothing when it does not fit.
std::optional<std::string> fixed_field(double value, int width, int decimals);

// Replaces the line's characters from `column` (from 1) by the text; the line
// keeps its length.
void overlay(std::string& line, int column, std::string_view text);

// Whether the sample, rounded to a whole number, fits nine positions.
inline bool sample_fits(double value) { return value < 999999999.5 && value > -99999999.5; }

// Whether every one of the samples fits.
bool all_samples_fit(const double* samples, long long count);

namespace detail {
inline constexpr char digit_pairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";
// The first n bytes of a word set to ones, for n from 0 to 8.
inline constexpr std::uint64_t leading_bytes[9] = {
    0, 0xFF, 0xFFFF, 0xFFFFFF, 0xFFFFFFFF, 0xFFFFFFFFFF, 0xFFFFFFFFFFFF, 0xFFFFFFFFFFFFFF, ~std::uint64_t{0}};

// Writes a field from its nine digits with leading zeros (the first eight as
// characters in head, first lowest, and the ninth): leading zeros become
// blanks (the ninth digit always stays), and a minus sign replaces the blank
// in front of the first digit. Returns the position after the field.
inline char* put_field(std::uint64_t head, char ninth, bool negative, char* out) {
  const std::uint64_t zero_diff = head ^ 0x3030303030303030;
  const std::uint64_t nonzero =
      (((zero_diff & 0x7F7F7F7F7F7F7F7F) + 0x7F7F7F7F7F7F7F7F) | zero_diff) & 0x8080808080808080;
  const int zeros = std::countr_zero(nonzero) >> 3;
  const std::uint64_t blank_mask = leading_bytes[zeros];
  head = (head & ~blank_mask) | (0x2020202020202020 & blank_mask);
  head ^= static_cast<std::uint64_t>(negative) * (std::uint64_t{'-' ^ ' '} << (8 * ((zeros - 1) & 7)));
  std::memcpy(out, &head, 8);
  out[8] = ninth;
  out[9] = '.';
  return out + 10;
}

inline std::uint64_t next_pair(std::uint64_t& y) {
  y = (y & 0xFFFFFFFF) * 100;
  std::uint16_t pair;
  std::memcpy(&pair, digit_pairs + 2 * (y >> 32), 2);
  return pair;
}
}  // namespace detail

// Writes the sample's ten characters at out (the value must fit); returns the
// position after them. The field is built in registers with no branch on the
// value: signs and widths vary from sample to sample, so branches would
// mispredict, and byte stores read back as a word would stall.
inline char* sample_picture(double value, char* out) {
  static_assert(std::endian::native == std::endian::little);
  // Rounding half away from zero: the fraction left by truncation is exact
  // for these magnitudes, so 0.49999999999999994 stays 0.
  auto whole = static_cast<std::int64_t>(value);
  const double fraction = value - static_cast<double>(whole);
  whole += static_cast<int>(fraction >= 0.5) - static_cast<int>(fraction <= -0.5);
  const bool negative = whole < 0;
  const auto u = static_cast<std::uint32_t>(negative ? -whole : whole);  // below 10^9

  // Nine digits with leading zeros: characters 1-8 in head, the ninth in
  // tail. y starts as u / 10^8 in 32.32 fixed point, rounded up; each step
  // multiplies the fraction by 100 and takes the next two digits off the top.
  // Exact for every u below 10^9 (checked exhaustively).
  std::uint64_t y = (u * std::uint64_t{1441151881} >> 25) + 1;
  std::uint64_t head = '0' + (y >> 32);
  head |= detail::next_pair(y) << 8;
  head |= detail::next_pair(y) << 24;
  head |= detail::next_pair(y) << 40;
  const std::uint64_t last_pair = detail::next_pair(y);
  head |= last_pair << 56;
  const char tail = static_cast<char>(last_pair >> 8);

  return detail::put_field(head, tail, negative, out);
}

// Line 2 from its four parts; the two text parts are overlaid at columns 1 and
// 31 after the fixed fields are in place, so the line always has 60 columns.
std::string description_line(std::string_view count_text, std::string_view interval_text,
                             std::string_view minutes_field, std::string_view seconds_field);

// All sample lines, formatted into large chunks.
void write_sample_lines(OutputFile& file, const double* samples, long long count);

}  // namespace chansplit
