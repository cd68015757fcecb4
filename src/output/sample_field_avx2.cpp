#include "output/sample_field_paths.hpp"

#if CHANSPLIT_RUNTIME_PATHS
#include <immintrin.h>

#include "output/sample_field.hpp"

namespace chansplit {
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

}  // namespace

[[CHANSPLIT_AVX2]] char* put_lines_avx2(const WholeSample* samples, long long lines, char* out) {
  for (long long i = 0; i + 8 <= lines; i += 8) out = put_eight_lines(samples + i, out);
  return out;
}

}  // namespace chansplit
#endif
