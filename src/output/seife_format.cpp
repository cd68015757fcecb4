#include "output/seife_format.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "io/simd.hpp"
#include "io/text.hpp"

#if CHANSPLIT_SSE2
#include <emmintrin.h>
#endif
#if CHANSPLIT_RUNTIME_PATHS
#include <immintrin.h>
#endif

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
  // Bit 7 of each byte of nonzero is set where head's byte is not '0': for a
  // byte x of zero_diff, (x & 0x7F) + 0x7F reaches bit 7 when the low seven
  // bits are not all zero (and never carries out of the byte), the | adds
  // x's own bit 7.
  const std::uint64_t zero_diff = head ^ 0x3030303030303030;
  const std::uint64_t nonzero =
      (((zero_diff & 0x7F7F7F7F7F7F7F7F) + 0x7F7F7F7F7F7F7F7F) | zero_diff) & 0x8080808080808080;
  const int zeros = std::countr_zero(nonzero) >> 3;  // 8 when all eight are '0'
  const std::uint64_t blank_mask = leading_bytes[zeros];
  head = (head & ~blank_mask) | (0x2020202020202020 & blank_mask);
  // A negative sample has at most eight digits, so zeros is at least 1 there.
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
char* sample_picture(WholeSample sample, char* out) {
  static_assert(std::endian::native == std::endian::little);
  const bool negative = sample < 0;
  const auto u = static_cast<std::uint32_t>(negative ? -sample : sample);  // below 10^9

  // Nine digits with leading zeros: characters 1-8 in head, the ninth in
  // tail. y is u / 10^8 in 32.32 fixed point, from 1441151881 =
  // ceil(2^57 / 10^8): for u < 10^9, u * 1441151881 >> 25 is at most 1 unit
  // (of 2^-32) below the exact u * 2^32 / 10^8 and at most 8 above it, so
  // with the + 1 it is 0 to 9 units high. Each step multiplies the fraction
  // by 100 and takes the next two digits off the top; the error grows with
  // it to at most 9 * 10^8 / 2^32 < 0.21 of the last digit, and since every
  // exact intermediate is a whole number of digits, no digit ever comes out
  // one too high. Exact for every u below 10^9 (tests/exhaustive_test.cpp).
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

#if CHANSPLIT_SSE2
namespace {

// Four samples' magnitudes (each below 10^9) in 32-bit lanes, and every bit
// of a lane set where that sample is below 0.
struct FourMagnitudes {
  __m128i u;
  __m128i negative;
};

// Their nine digits: first_even and first_odd hold the first digit of
// samples 0 and 2, 1 and 3 at bytes 0 and 8; digits01 and digits23 the other
// eight of samples 0 and 1, 2 and 3, as characters, eight bytes each.
struct FourDigits {
  __m128i first_even, first_odd;
  __m128i digits01, digits23;
};

// Step 1: the sign taken off.
[[gnu::always_inline]] inline FourMagnitudes magnitudes(const WholeSample* samples) {
  const __m128i whole = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples));
  const __m128i sign = _mm_srai_epi32(whole, 31);
  return {_mm_sub_epi32(_mm_xor_si128(whole, sign), sign), sign};
}

// Step 2: split into digits by multiplying with reciprocals, four samples
// side by side. u is split into u / 10^8 and two groups of four digits, each
// group into pairs, each pair into digits.
[[gnu::always_inline]] inline FourDigits split_digits(__m128i u) {
  // _mm_mul_epu32 multiplies the even 32-bit lanes into 64-bit products:
  // samples 0 and 2 take the even lanes, 1 and 3 are moved there.
  const __m128i even = u;
  const __m128i odd = _mm_srli_epi64(u, 32);
  // u * 1441151881 >> 57 = u / 10^8 (rounded down), as 1441151881 =
  // ceil(2^57 / 10^8) is too high by less than 0.25, which adds less than
  // 0.25 * u / 2^57 < 10^-8 to the quotient for any 32-bit u: exact for every
  // u < 2^32. Likewise 3518437209 = ceil(2^45 / 10^4) (too high by 0.12)
  // gives u * 3518437209 >> 45 = u / 10^4 for u < 2^32.
  const __m128i by8 = _mm_set1_epi32(1441151881);
  const __m128i by4 = _mm_set1_epi32(static_cast<int>(3518437209u));
  const __m128i ten_thousand = _mm_set1_epi32(10000);
  // Per 64-bit lane: the first digit, and the two groups of four digits as
  // 16-bit halves of one 32-bit lane, moved to lanes 0 and 1.
  const auto split = [&](__m128i lanes, __m128i& first) {
    first = _mm_srli_epi64(_mm_mul_epu32(lanes, by8), 57);
    const __m128i above4 = _mm_srli_epi64(_mm_mul_epu32(lanes, by4), 45);
    const __m128i low4 = _mm_sub_epi32(lanes, _mm_mul_epu32(above4, ten_thousand));
    const __m128i high4 = _mm_sub_epi32(above4, _mm_mul_epu32(first, ten_thousand));
    return _mm_shuffle_epi32(_mm_or_si128(high4, _mm_slli_epi32(low4, 16)), _MM_SHUFFLE(3, 3, 2, 0));
  };
  FourDigits digits;
  const __m128i groups_even = split(even, digits.first_even);
  const __m128i groups_odd = split(odd, digits.first_odd);
  // Eight 16-bit lanes of four digits: high and low group of samples 0 to 3.
  const __m128i groups = _mm_unpacklo_epi32(groups_even, groups_odd);
  // n * 5243 >> 19 = n / 100, as 5243 = ceil(2^19 / 100) (too high by 0.12):
  // exact for n < 43690, here n < 10^4. _mm_mulhi_epu16 does the >> 16.
  const __m128i hundreds = _mm_srli_epi16(_mm_mulhi_epu16(groups, _mm_set1_epi16(5243)), 3);
  const __m128i rest = _mm_sub_epi16(groups, _mm_mullo_epi16(hundreds, _mm_set1_epi16(100)));
  // n * 6554 >> 16 = n / 10, as 6554 = ceil(2^16 / 10) (too high by 0.4):
  // exact for n < 16384, here n < 100.
  const __m128i tenth = _mm_set1_epi16(6554);
  const __m128i ten = _mm_set1_epi16(10);
  const __m128i d1 = _mm_mulhi_epu16(hundreds, tenth);
  const __m128i d2 = _mm_sub_epi16(hundreds, _mm_mullo_epi16(d1, ten));
  const __m128i d3 = _mm_mulhi_epu16(rest, tenth);
  const __m128i d4 = _mm_sub_epi16(rest, _mm_mullo_epi16(d3, ten));
  // Digits as bytes in order: each 16-bit lane of front holds d1 d2, of back d3 d4.
  const __m128i front = _mm_or_si128(d1, _mm_slli_epi16(d2, 8));
  const __m128i back = _mm_or_si128(d3, _mm_slli_epi16(d4, 8));
  const __m128i zero_chars = _mm_set1_epi8('0');
  digits.digits01 = _mm_add_epi8(_mm_unpacklo_epi16(front, back), zero_chars);
  digits.digits23 = _mm_add_epi8(_mm_unpackhi_epi16(front, back), zero_chars);
  return digits;
}

// Leading zeros become blanks and the sign goes in front of the first digit,
// with masks built in the register (no branch, no table). negative has every
// bit set where the field's sample is below 0.
// The bytes that are '0' form zero_run; adding 1 to its low 64-bit lane
// (bytes 0-7) clears exactly the run of set bytes at the bottom, so
// zero_run & ~(zero_run + 1) is the run of leading zeros. The high lane gets
// nothing added and so drops out (the ninth digit, byte 8, always stays). The
// byte that run loses when moved down a byte is the last leading blank,
// where the minus sign goes (a negative sample has at most eight digits).
[[gnu::always_inline]] inline __m128i blank_and_sign(__m128i field, __m128i negative) {
  const __m128i zero_run = _mm_cmpeq_epi8(field, _mm_set1_epi8('0'));
  const __m128i lead = _mm_andnot_si128(_mm_add_epi64(zero_run, _mm_set_epi64x(0, 1)), zero_run);
  field = _mm_xor_si128(field, _mm_and_si128(lead, _mm_set1_epi8('0' ^ ' ')));  // '0' ^ ' ' is 0x10
  const __m128i last_blank = _mm_xor_si128(lead, _mm_srli_epi64(lead, 8));
  return _mm_xor_si128(field, _mm_and_si128(_mm_and_si128(last_blank, negative), _mm_set1_epi8('-' ^ ' ')));
}

// Step 3: place the fields. Each field in a register of its own: the first
// digit at byte 0, the other eight at bytes 1-8, then the point and the line
// end; then blanks and sign. The 16-byte store runs past the line into the
// next one's place, which is written next.
[[gnu::always_inline]] inline char* place_fields(const FourDigits& digits, __m128i negative, char* out) {
  const __m128i middle = _mm_set_epi8(0, 0, 0, 0, 0, 0, 0, -1, -1, -1, -1, -1, -1, -1, -1, 0);
  const __m128i byte0 = _mm_cvtsi32_si128(0xFF);
  const __m128i ends = _mm_set_epi8(0, 0, 0, 0, line_end.size() > 1 ? '\n' : 0, line_end[0], '.', 0, 0, 0, 0, 0, 0, 0,
                                    0, '0');  // from byte 15 down to byte 0
  const __m128i fields[4] = {
      _mm_or_si128(_mm_and_si128(_mm_slli_si128(digits.digits01, 1), middle), _mm_and_si128(digits.first_even, byte0)),
      _mm_or_si128(_mm_and_si128(_mm_srli_si128(digits.digits01, 7), middle), _mm_and_si128(digits.first_odd, byte0)),
      _mm_or_si128(_mm_and_si128(_mm_slli_si128(digits.digits23, 1), middle),
                   _mm_and_si128(_mm_srli_si128(digits.first_even, 8), byte0)),
      _mm_or_si128(_mm_and_si128(_mm_srli_si128(digits.digits23, 7), middle),
                   _mm_and_si128(_mm_srli_si128(digits.first_odd, 8), byte0))};
  const __m128i negatives[4] = {
      _mm_shuffle_epi32(negative, _MM_SHUFFLE(0, 0, 0, 0)), _mm_shuffle_epi32(negative, _MM_SHUFFLE(1, 1, 1, 1)),
      _mm_shuffle_epi32(negative, _MM_SHUFFLE(2, 2, 2, 2)), _mm_shuffle_epi32(negative, _MM_SHUFFLE(3, 3, 3, 3))};
  for (int k = 0; k < 4; ++k) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), blank_and_sign(_mm_add_epi8(fields[k], ends), negatives[k]));
    out += sample_width + line_end.size();
  }
  return out;
}

// Four sample lines at once, with no branch on the values.
char* put_four_lines(const WholeSample* samples, char* out) {
  const FourMagnitudes four = magnitudes(samples);
  return place_fields(split_digits(four.u), four.negative, out);
}

}  // namespace
#endif

#if CHANSPLIT_RUNTIME_PATHS
namespace {

// The value, hidden from the optimiser: GCC would otherwise turn each
// multiplication by 100 or 10 into a longer chain of shifts and adds.
[[CHANSPLIT_AVX2, gnu::always_inline]] inline __m256i opaque(__m256i value) {
  asm("" : "+x"(value));
  return value;
}

// put_four_lines' second step in each 128-bit lane: lane 0 splits samples
// 0-3, lane 1 samples 4-7, with the same reciprocals (see split_digits).
[[CHANSPLIT_AVX2, gnu::always_inline]] inline __m256i split_lanes(__m256i lanes, __m256i& first) {
  const __m256i by8 = _mm256_set1_epi32(1441151881);
  const __m256i by4 = _mm256_set1_epi32(static_cast<int>(3518437209u));
  const __m256i ten_thousand = _mm256_set1_epi32(10000);
  first = _mm256_srli_epi64(_mm256_mul_epu32(lanes, by8), 57);
  const __m256i above4 = _mm256_srli_epi64(_mm256_mul_epu32(lanes, by4), 45);
  const __m256i low4 = _mm256_sub_epi32(lanes, _mm256_mul_epu32(above4, ten_thousand));
  const __m256i high4 = _mm256_sub_epi32(above4, _mm256_mul_epu32(first, ten_thousand));
  return _mm256_shuffle_epi32(_mm256_or_si256(high4, _mm256_slli_epi32(low4, 16)), _MM_SHUFFLE(3, 3, 2, 0));
}

// blank_and_sign of the SSE2 path, two fields at a time (one in each lane).
[[CHANSPLIT_AVX2, gnu::always_inline]] inline __m256i blank_and_sign(__m256i field, __m256i negative) {
  const __m256i zero_run = _mm256_cmpeq_epi8(field, _mm256_set1_epi8('0'));
  const __m256i low_lanes_one = _mm256_broadcastsi128_si256(_mm_set_epi64x(0, 1));
  const __m256i lead = _mm256_andnot_si256(_mm256_add_epi64(zero_run, low_lanes_one), zero_run);
  field = _mm256_xor_si256(field, _mm256_and_si256(lead, _mm256_set1_epi8('0' ^ ' ')));
  const __m256i last_blank = _mm256_xor_si256(lead, _mm256_srli_epi64(lead, 8));
  const __m256i sign = _mm256_and_si256(_mm256_and_si256(last_blank, negative), _mm256_set1_epi8('-' ^ ' '));
  return _mm256_xor_si256(field, sign);
}

// Eight sample lines at once: put_four_lines' steps for samples 0-3 in the
// low lanes and 4-7 in the high lanes of AVX2 registers.
[[CHANSPLIT_AVX2]] char* put_eight_lines(const WholeSample* samples, char* out) {
  // Step 1: the sign taken off.
  const __m256i whole = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(samples));
  const __m256i u = _mm256_abs_epi32(whole);  // below 10^9
  const __m256i negative = _mm256_srai_epi32(whole, 31);

  // Step 2: split into digits, as in split_digits.
  __m256i first_even, first_odd;
  const __m256i groups_even = split_lanes(u, first_even);
  const __m256i groups_odd = split_lanes(_mm256_srli_epi64(u, 32), first_odd);
  const __m256i groups = _mm256_unpacklo_epi32(groups_even, groups_odd);
  const __m256i hundreds = _mm256_srli_epi16(_mm256_mulhi_epu16(groups, _mm256_set1_epi16(5243)), 3);
  const __m256i rest = _mm256_sub_epi16(groups, _mm256_mullo_epi16(hundreds, opaque(_mm256_set1_epi16(100))));
  const __m256i tenth = _mm256_set1_epi16(6554);
  const __m256i ten = opaque(_mm256_set1_epi16(10));
  const __m256i d1 = _mm256_mulhi_epu16(hundreds, tenth);
  const __m256i d2 = _mm256_sub_epi16(hundreds, _mm256_mullo_epi16(d1, ten));
  const __m256i d3 = _mm256_mulhi_epu16(rest, tenth);
  const __m256i d4 = _mm256_sub_epi16(rest, _mm256_mullo_epi16(d3, ten));
  const __m256i front = _mm256_or_si256(d1, _mm256_slli_epi16(d2, 8));
  const __m256i back = _mm256_or_si256(d3, _mm256_slli_epi16(d4, 8));
  const __m256i zero_chars = _mm256_set1_epi8('0');
  const __m256i digits01 = _mm256_add_epi8(_mm256_unpacklo_epi16(front, back), zero_chars);
  const __m256i digits23 = _mm256_add_epi8(_mm256_unpackhi_epi16(front, back), zero_chars);

  // Step 3: place the fields, as in place_fields; field k of the low lanes
  // is sample k, of the high lanes sample k + 4.
  const __m256i middle =
      _mm256_broadcastsi128_si256(_mm_set_epi8(0, 0, 0, 0, 0, 0, 0, -1, -1, -1, -1, -1, -1, -1, -1, 0));
  const __m256i byte0 = _mm256_broadcastsi128_si256(_mm_cvtsi32_si128(0xFF));
  const __m256i ends = _mm256_broadcastsi128_si256(
      _mm_set_epi8(0, 0, 0, 0, line_end.size() > 1 ? '\n' : 0, line_end[0], '.', 0, 0, 0, 0, 0, 0, 0, 0, '0'));
  const __m256i fields[4] = {
      _mm256_or_si256(_mm256_and_si256(_mm256_slli_si256(digits01, 1), middle), _mm256_and_si256(first_even, byte0)),
      _mm256_or_si256(_mm256_and_si256(_mm256_srli_si256(digits01, 7), middle), _mm256_and_si256(first_odd, byte0)),
      _mm256_or_si256(_mm256_and_si256(_mm256_slli_si256(digits23, 1), middle),
                      _mm256_and_si256(_mm256_srli_si256(first_even, 8), byte0)),
      _mm256_or_si256(_mm256_and_si256(_mm256_srli_si256(digits23, 7), middle),
                      _mm256_and_si256(_mm256_srli_si256(first_odd, 8), byte0))};
  const __m256i placed[4] = {
      blank_and_sign(_mm256_add_epi8(fields[0], ends), _mm256_shuffle_epi32(negative, _MM_SHUFFLE(0, 0, 0, 0))),
      blank_and_sign(_mm256_add_epi8(fields[1], ends), _mm256_shuffle_epi32(negative, _MM_SHUFFLE(1, 1, 1, 1))),
      blank_and_sign(_mm256_add_epi8(fields[2], ends), _mm256_shuffle_epi32(negative, _MM_SHUFFLE(2, 2, 2, 2))),
      blank_and_sign(_mm256_add_epi8(fields[3], ends), _mm256_shuffle_epi32(negative, _MM_SHUFFLE(3, 3, 3, 3)))};
  // Each 16-byte store runs past its line into the next one's place, so the
  // fields go out in order: the low lanes' four, then the high lanes'.
  constexpr std::size_t line_size = sample_width + line_end.size();
  for (int k = 0; k < 4; ++k)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k * line_size), _mm256_castsi256_si128(placed[k]));
  for (int k = 0; k < 4; ++k)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + (k + 4) * line_size), _mm256_extracti128_si256(placed[k], 1));
  return out + 8 * line_size;
}

[[CHANSPLIT_AVX2]] char* put_lines_avx2(const WholeSample* samples, long long lines, char* out) {
  for (long long i = 0; i + 8 <= lines; i += 8) out = put_eight_lines(samples + i, out);
  return out;
}

}  // namespace
#endif

void write_sample_lines(OutputFile& file, const WholeSample* samples, long long count,
                        [[maybe_unused]] VectorPath path) {
  constexpr std::size_t line_size = sample_width + line_end.size();
  constexpr long long lines_per_block = (OutputFile::max_reserve - 16) / line_size;
  while (count > 0) {
    const long long lines = count < lines_per_block ? count : lines_per_block;
    // 16 bytes of slack: the last field's 16-byte store runs past its line.
    char* const block = file.reserve(static_cast<std::size_t>(lines) * line_size + 16);
    char* p = block;
    long long i = 0;
#if CHANSPLIT_RUNTIME_PATHS
    if (path == VectorPath::avx2) {
      p = put_lines_avx2(samples, lines, p);
      i = lines / 8 * 8;
    }
#endif
#if CHANSPLIT_SSE2
    if (path != VectorPath::plain)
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
