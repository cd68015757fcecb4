#include "output/seife_format.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "io/text.hpp"

namespace chansplit {
namespace {

constexpr char digit_pairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";
// The first n bytes of a word set to ones, for n from 0 to 8.
constexpr std::uint64_t leading_bytes[9] = {
    0, 0xFF, 0xFFFF, 0xFFFFFF, 0xFFFFFFFF, 0xFFFFFFFFFF, 0xFFFFFFFFFFFF, 0xFFFFFFFFFFFFFF, ~std::uint64_t{0}};

// Writes a field from its nine digits with leading zeros (the first eight as
// characters in head, first lowest, and the ninth): leading zeros become
// blanks (the ninth digit always stays), and a minus sign replaces the blank
// in front of the first digit. Returns the position after the field.
char* put_field(std::uint64_t head, char ninth, bool negative, char* out) {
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

std::uint64_t next_pair(std::uint64_t& y) {
  y = (y & 0xFFFFFFFF) * 100;
  std::uint16_t pair;
  std::memcpy(&pair, digit_pairs + 2 * (y >> 32), 2);
  return pair;
}

}  // namespace

// The field is built in registers with no branch on the value: signs and
// widths vary from sample to sample, so branches would mispredict, and byte
// stores read back as a word would stall.
char* sample_picture(double value, char* out) {
  static_assert(std::endian::native == std::endian::little);
  const auto whole = static_cast<std::int64_t>(round_half_away(value));
  const bool negative = whole < 0;
  const auto u = static_cast<std::uint32_t>(negative ? -whole : whole);  // below 10^9

  // Nine digits with leading zeros: characters 1-8 in head, the ninth in
  // tail. y starts as u / 10^8 in 32.32 fixed point, rounded up; each step
  // multiplies the fraction by 100 and takes the next two digits off the top.
  // Exact for every u below 10^9 (checked exhaustively).
  std::uint64_t y = (u * std::uint64_t{1441151881} >> 25) + 1;
  std::uint64_t head = '0' + (y >> 32);
  head |= next_pair(y) << 8;
  head |= next_pair(y) << 24;
  head |= next_pair(y) << 40;
  const std::uint64_t last_pair = next_pair(y);
  head |= last_pair << 56;
  const char tail = static_cast<char>(last_pair >> 8);

  return put_field(head, tail, negative, out);
}

std::optional<std::string> fixed_field(double value, int width, int decimals) {
  double scale = 1;
  for (int i = 0; i < decimals; ++i) scale *= 10;
  const double scaled = round_half_away(value * scale);
  if (!(std::fabs(scaled) < 1e18)) return std::nullopt;
  const auto whole = static_cast<long long>(scaled);
  const auto magnitude = static_cast<unsigned long long>(whole < 0 ? -whole : whole);
  std::string digits = std::to_string(magnitude);
  if (digits.size() <= static_cast<std::size_t>(decimals))
    digits.insert(0, static_cast<std::size_t>(decimals) + 1 - digits.size(), '0');
  if (decimals > 0) digits.insert(digits.size() - static_cast<std::size_t>(decimals), 1, '.');
  if (whole < 0) digits.insert(0, 1, '-');  // a value that rounds to zero shows no sign
  if (digits.size() > static_cast<std::size_t>(width)) return std::nullopt;
  return std::string(static_cast<std::size_t>(width) - digits.size(), ' ') + digits;
}

std::optional<std::string> interval_text(double interval) {
  std::optional<std::string> text = number_text_within(interval, 10);
  if (text && text->find('.') == std::string::npos) {
    if (text->size() >= 10) return std::nullopt;
    *text += '.';
  }
  return text;
}

void overlay(std::string& line, int column, std::string_view text) {
  const auto from = static_cast<std::size_t>(column - 1);
  if (from >= line.size()) return;
  const std::size_t length = std::min(text.size(), line.size() - from);
  line.replace(from, length, text.substr(0, length));
}

std::string description_line(std::string_view count_text, std::string_view interval_text,
                             std::string_view minutes_field, std::string_view seconds_field) {
  std::string line = "          (f10.0)                       ";
  line += minutes_field;
  line += seconds_field;
  overlay(line, 1, count_text);
  overlay(line, 31, interval_text);
  return line;
}

#if defined(__SSE2__)
namespace {

// Row n of `leading` has its first n bytes set; row n of `sign` turns the
// blank at byte n - 1 into a minus sign (row 0 changes nothing).
struct FieldMasks {
  alignas(16) unsigned char leading[9][16];
  alignas(16) unsigned char sign[9][16];
};

constexpr FieldMasks make_field_masks() {
  FieldMasks masks{};
  for (int n = 0; n < 9; ++n) {
    for (int i = 0; i < n; ++i) masks.leading[n][i] = 0xFF;
    if (n > 0) masks.sign[n][n - 1] = '-' ^ ' ';
  }
  return masks;
}

constexpr FieldMasks field_masks = make_field_masks();

// Four sample lines at once: rounding, the sign and the digits of four
// samples are worked out side by side in SSE2 registers; only placing blanks
// and the sign is done one field at a time.
char* put_four_lines(const double* samples, char* out) {
  const __m128d half = _mm_set1_pd(0.5);
  const __m128d minus_half = _mm_set1_pd(-0.5);
  // Truncated, then moved one away from zero where the fraction is a half or more.
  const auto rounded = [&](__m128d values) {
    const __m128i whole = _mm_cvttpd_epi32(values);
    const __m128d fraction = _mm_sub_pd(values, _mm_cvtepi32_pd(whole));
    const __m128i step = _mm_sub_epi64(_mm_castpd_si128(_mm_cmple_pd(fraction, minus_half)),
                                       _mm_castpd_si128(_mm_cmpge_pd(fraction, half)));
    return _mm_add_epi32(whole, _mm_shuffle_epi32(step, _MM_SHUFFLE(3, 3, 2, 0)));
  };
  const __m128i whole = _mm_unpacklo_epi64(rounded(_mm_loadu_pd(samples)), rounded(_mm_loadu_pd(samples + 2)));
  const int negative = _mm_movemask_ps(_mm_castsi128_ps(whole));
  const __m128i sign = _mm_srai_epi32(whole, 31);
  const __m128i u = _mm_sub_epi32(_mm_xor_si128(whole, sign), sign);  // below 10^9

  // u / 10^8, u / 10^4 by multiplying with their reciprocals (exact for all
  // 32-bit u), for samples 0 and 2 in the even lanes and 1 and 3 in the odd.
  const __m128i even = u;
  const __m128i odd = _mm_srli_epi64(u, 32);
  const __m128i by8 = _mm_set1_epi32(1441151881);
  const __m128i by4 = _mm_set1_epi32(static_cast<int>(3518437209u));
  const __m128i ten_thousand = _mm_set1_epi32(10000);
  const auto split = [&](__m128i lanes, __m128i& first) {
    first = _mm_srli_epi64(_mm_mul_epu32(lanes, by8), 57);
    const __m128i above4 = _mm_srli_epi64(_mm_mul_epu32(lanes, by4), 45);
    const __m128i low4 = _mm_sub_epi32(lanes, _mm_mul_epu32(above4, ten_thousand));
    const __m128i high4 = _mm_sub_epi32(above4, _mm_mul_epu32(first, ten_thousand));
    return _mm_shuffle_epi32(_mm_or_si128(high4, _mm_slli_epi32(low4, 16)), _MM_SHUFFLE(3, 3, 2, 0));
  };
  __m128i first_even, first_odd;
  const __m128i groups_even = split(even, first_even);
  const __m128i groups_odd = split(odd, first_odd);
  // Eight 16-bit lanes of four digits: high and low group of samples 0 to 3.
  const __m128i groups = _mm_unpacklo_epi32(groups_even, groups_odd);
  const __m128i hundreds = _mm_srli_epi16(_mm_mulhi_epu16(groups, _mm_set1_epi16(5243)), 3);  // / 100
  const __m128i rest = _mm_sub_epi16(groups, _mm_mullo_epi16(hundreds, _mm_set1_epi16(100)));
  const __m128i tenth = _mm_set1_epi16(6554);
  const __m128i ten = _mm_set1_epi16(10);
  const __m128i d1 = _mm_mulhi_epu16(hundreds, tenth);  // / 10
  const __m128i d2 = _mm_sub_epi16(hundreds, _mm_mullo_epi16(d1, ten));
  const __m128i d3 = _mm_mulhi_epu16(rest, tenth);
  const __m128i d4 = _mm_sub_epi16(rest, _mm_mullo_epi16(d3, ten));
  const __m128i front = _mm_or_si128(d1, _mm_slli_epi16(d2, 8));
  const __m128i back = _mm_or_si128(d3, _mm_slli_epi16(d4, 8));
  const __m128i zero_chars = _mm_set1_epi8('0');
  const __m128i digits01 = _mm_add_epi8(_mm_unpacklo_epi16(front, back), zero_chars);
  const __m128i digits23 = _mm_add_epi8(_mm_unpackhi_epi16(front, back), zero_chars);

  // Each field in a register of its own: the first digit at byte 0, the
  // other eight at bytes 1-8, then the point and the line end. Leading zeros
  // become blanks through a mask chosen by their count, the sign through a
  // second one; the 16-byte store runs past the line into the next one's
  // place, which is written next.
  const __m128i middle = _mm_set_epi8(0, 0, 0, 0, 0, 0, 0, -1, -1, -1, -1, -1, -1, -1, -1, 0);
  const __m128i byte0 = _mm_cvtsi32_si128(0xFF);
  const __m128i ends = _mm_set_epi8(0, 0, 0, 0, line_end.size() > 1 ? '\n' : 0, line_end[0], '.', 0, 0, 0, 0, 0,
                                    0, 0, 0, '0');  // from byte 15 down to byte 0
  const __m128i blanks = _mm_set1_epi8(' ');
  const __m128i fields[4] = {
      _mm_or_si128(_mm_and_si128(_mm_slli_si128(digits01, 1), middle), _mm_and_si128(first_even, byte0)),
      _mm_or_si128(_mm_and_si128(_mm_srli_si128(digits01, 7), middle), _mm_and_si128(first_odd, byte0)),
      _mm_or_si128(_mm_and_si128(_mm_slli_si128(digits23, 1), middle),
                   _mm_and_si128(_mm_srli_si128(first_even, 8), byte0)),
      _mm_or_si128(_mm_and_si128(_mm_srli_si128(digits23, 7), middle),
                   _mm_and_si128(_mm_srli_si128(first_odd, 8), byte0))};
  for (int k = 0; k < 4; ++k) {
    __m128i field = _mm_add_epi8(fields[k], ends);
    const auto zero_digits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(field, zero_chars)));
    const int zeros = std::countr_zero(~zero_digits | 0x100u);  // the ninth digit always stays
    const __m128i blank = _mm_load_si128(reinterpret_cast<const __m128i*>(field_masks.leading[zeros]));
    field = _mm_or_si128(_mm_andnot_si128(blank, field), _mm_and_si128(blank, blanks));
    const int sign_row = (negative >> k) & 1 ? zeros : 0;
    field = _mm_xor_si128(field, _mm_load_si128(reinterpret_cast<const __m128i*>(field_masks.sign[sign_row])));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), field);
    out += sample_width + line_end.size();
  }
  return out;
}

}  // namespace
#endif

bool all_samples_fit(const double* samples, long long count) {
  long long i = 0;
#if defined(__SSE2__)
  // Two at a time without an early exit; NaN counts as not fitting, as in sample_fits.
  const __m128d high = _mm_set1_pd(999999999.5);
  const __m128d low = _mm_set1_pd(-99999999.5);
  __m128d misfit = _mm_setzero_pd();
  for (; i + 2 <= count; i += 2) {
    const __m128d values = _mm_loadu_pd(samples + i);
    misfit = _mm_or_pd(misfit, _mm_or_pd(_mm_cmpnlt_pd(values, high), _mm_cmpngt_pd(values, low)));
  }
  if (_mm_movemask_pd(misfit) != 0) return false;
#endif
  for (; i < count; ++i)
    if (!sample_fits(samples[i])) return false;
  return true;
}

void write_sample_lines(OutputFile& file, const double* samples, long long count) {
  constexpr std::size_t line_size = sample_width + line_end.size();
  constexpr long long lines_per_block = (OutputFile::max_reserve - 16) / line_size;
  while (count > 0) {
    const long long lines = count < lines_per_block ? count : lines_per_block;
    // 16 bytes of slack: the last field's 16-byte store runs past its line.
    char* const block = file.reserve(static_cast<std::size_t>(lines) * line_size + 16);
    char* p = block;
    long long i = 0;
#if defined(__SSE2__)
    for (; i + 4 <= lines; i += 4) p = put_four_lines(samples + i, p);
#endif
    for (; i < lines; ++i) {
      p = sample_picture(samples[i], p);
      for (char c : line_end) *p++ = c;
    }
    file.wrote(static_cast<std::size_t>(p - block));
    samples += lines;
    count -= lines;
  }
}

}  // namespace chansplit
