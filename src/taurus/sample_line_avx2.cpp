// The AVX2 path of the sample-line parser: the kernel of
// sample_line_kernel.hpp on 256-bit registers, the line classified in 32-byte
// parts, the digits of four values converted side by side.
//
// Compiled for AVX2 in a target region after every header (io/simd.hpp says
// why): the kernel, in an unnamed namespace that no other file shares, and
// the two entry points, which run only where can_run found AVX2.
#include "io/simd.hpp"

#if CHANSPLIT_RUNTIME_PATHS
#include <immintrin.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "io/line_search.hpp"
#include "io/vector_ops.hpp"
#include "taurus/line_shape.hpp"
#include "taurus/sample_line_paths.hpp"

namespace chansplit {

CHANSPLIT_BEGIN_AVX2

namespace {

// The values of a usual line's five digit runs, the digits of the first four
// converted together: each value's eight bytes in a 64-bit lane, moved up by
// its own count (vpsllvq) so that the digits fill the lane's top bytes, first
// digit lowest, then pairs, groups of four and all eight digits by
// multiply-adds; the fifth goes as in store_runs. A step of this width alone:
// SSE2 has neither the shift by each lane's own count nor the multiply-add of
// bytes (pmaddubsw), so the SSE2 path converts each value in a word.
[[gnu::always_inline]] inline void store_five_runs(const char* text, const LineMasks& masks, std::uint64_t starts,
                                                   WholeSample* entries) {
  const std::uint64_t negative_starts = (masks.minus << 1) & starts;
  std::uint64_t words[4];
  std::uint64_t shifts[4];
  int negative = 0;  // bit k for value k
  for (int k = 0; k < 4; ++k) {
    const int start = std::countr_zero(starts);
    starts &= starts - 1;
    words[k] = load8(text + start);
    shifts[k] = static_cast<std::uint64_t>(8 * (8 - run_digits(masks, start)));
    negative |= static_cast<int>((negative_starts >> start) & 1) << k;
  }
  const __m256i word = _mm256_set_epi64x(static_cast<long long>(words[3]), static_cast<long long>(words[2]),
                                         static_cast<long long>(words[1]), static_cast<long long>(words[0]));
  const __m256i shift = _mm256_set_epi64x(static_cast<long long>(shifts[3]), static_cast<long long>(shifts[2]),
                                          static_cast<long long>(shifts[1]), static_cast<long long>(shifts[0]));
  // Digit values d0..d7 in the top bytes of each lane, zeros below: the
  // subtraction goes byte by byte, so the bytes past the digits (which the
  // shift drops) cannot borrow from them.
  const __m256i digits = _mm256_sllv_epi64(_mm256_sub_epi8(word, _mm256_set1_epi8('0')), shift);
  // Each 16 bits: 10 * first + second byte (0x010A is the bytes 10, 1), at
  // most 99, so the unsigned-by-signed byte products never saturate.
  const __m256i pairs = _mm256_maddubs_epi16(digits, _mm256_set1_epi16(0x010A));
  // Each 32 bits: 100 * first + second pair (0x00010064 is 100, 1), at most
  // 9999: the value's upper four digits in the lane's low 32 bits, its lower
  // four in the high ones.
  const __m256i fours = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00010064));
  // Both below 10^4, so they pack into 16 bits without saturating; then
  // 10^4 * upper + lower (0x00012710 is 10^4, 1), below 10^8.
  const __m256i packed = _mm256_packus_epi32(fours, fours);
  const __m256i values = _mm256_madd_epi16(packed, _mm256_set1_epi32(0x00012710));
  // Lane by lane, values 0 and 1 stand in the low lanes' first 64 bits, 2 and 3 in the high lanes'.
  const __m128i four = _mm256_castsi256_si128(_mm256_permute4x64_epi64(values, _MM_SHUFFLE(3, 1, 2, 0)));
  const __m128i bit = _mm_set_epi32(8, 4, 2, 1);
  const __m128i flip = _mm_cmpeq_epi32(_mm_and_si128(_mm_set1_epi32(negative), bit), bit);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(entries), _mm_sub_epi32(_mm_xor_si128(four, flip), flip));
  store_runs(text, masks, starts, entries + 4, 1);
}

using V = Avx2Ops;
#include "io/line_search_kernel.hpp"
#include "taurus/sample_line_kernel.hpp"

}  // namespace

bool store_one_usual_line_avx2(std::string_view line, WholeSample* entries) {
  return store_usual_line(line, line_bytes(), entries);
}

bool read_lines_avx2(LineReader& input, WholeSample* entries, long long lines, LineTrace& trace,
                     std::string_view& header) {
  return read_lines(input, entries, lines, trace, header);
}

CHANSPLIT_END_AVX2

}  // namespace chansplit
#endif
