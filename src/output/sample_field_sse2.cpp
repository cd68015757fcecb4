#include "output/sample_field_paths.hpp"

#if CHANSPLIT_SSE2
#include <emmintrin.h>

#include "output/sample_field.hpp"

namespace chansplit {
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

char* put_lines_sse2(const WholeSample* samples, long long lines, char* out) {
  for (long long i = 0; i + 4 <= lines; i += 4) out = put_four_lines(samples + i, out);
  return out;
}

}  // namespace chansplit
#endif
