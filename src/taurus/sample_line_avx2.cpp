// The AVX2 path of the sample-line parser: the line classified in 32-byte
// parts, the digits of four values converted side by side.
#include "io/simd.hpp"

#if CHANSPLIT_RUNTIME_PATHS
#include <immintrin.h>

#include <bit>
#include <cstdint>
#include <string_view>

#include "io/line_search.hpp"
#include "taurus/line_shape.hpp"
#include "taurus/sample_line_paths.hpp"

namespace chansplit {
namespace {

// AVX2: two 32-byte parts, with what classify_parts finds.
[[CHANSPLIT_AVX2, gnu::always_inline]] inline std::uint64_t byte_bits(__m256i match, int part) {
  return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(match))) << (32 * part);
}

// The bytes classify_avx2 compares with. As in classify_parts, only a digit,
// moved by 128 - '0', is below -128 + 10.
struct Avx2Bytes {
  __m256i comma, space, minus, digit_shift, digit_limit, line_feed;
};

// The compare bytes come from avx2_bytes, which keeps them in registers.
[[CHANSPLIT_AVX2, gnu::always_inline]] inline LineMasks classify_avx2(std::string_view line, const Avx2Bytes& b) {
  LineMasks masks;
  std::uint64_t known = 0;
  for (int part = 0; part < 2; ++part) {
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(line.data() + 32 * part));
    const __m256i digits = _mm256_cmpgt_epi8(b.digit_limit, _mm256_add_epi8(bytes, b.digit_shift));
    const __m256i commas = _mm256_cmpeq_epi8(bytes, b.comma);
    const __m256i minuses = _mm256_cmpeq_epi8(bytes, b.minus);
    const __m256i spaces = _mm256_cmpeq_epi8(bytes, b.space);
    masks.digits |= byte_bits(digits, part);
    masks.commas |= byte_bits(commas, part);
    masks.minus |= byte_bits(minuses, part);
    known |= byte_bits(_mm256_or_si256(_mm256_or_si256(digits, commas), _mm256_or_si256(minuses, spaces)), part);
  }
  masks.keep_line(line.size(), known);
  return masks;
}

// store_runs for the five runs of a line, the digits of the first four
// converted together: each value's eight bytes in a 64-bit lane, moved up by
// its own count (vpsllvq), then pairs, groups of four and all eight digits
// by multiply-adds; the fifth goes as in store_runs.
[[CHANSPLIT_AVX2, gnu::always_inline]] inline void store_five_runs_avx2(const char* text, const LineMasks& masks,
                                                                        std::uint64_t starts, WholeSample* entries) {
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
  // Digit values in the top bytes of each lane, first digit lowest, zeros below.
  const __m256i digits = _mm256_sllv_epi64(_mm256_sub_epi8(word, _mm256_set1_epi8('0')), shift);
  // 10 * d0 + d1 in 16 bits, then 100 * pair + pair in 32 bits: each 64-bit
  // lane holds its value's upper and lower four digits.
  const __m256i pairs = _mm256_maddubs_epi16(digits, _mm256_set1_epi16(0x010A));
  const __m256i fours = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00010064));
  // Both below 10^4, so they pack into 16 bits; then 10^4 * upper + lower.
  const __m256i packed = _mm256_packus_epi32(fours, fours);
  const __m256i values = _mm256_madd_epi16(packed, _mm256_set1_epi32(0x00012710));
  // Lane by lane, values 0 and 1 stand in the low lanes' first 64 bits, 2 and 3 in the high lanes'.
  const __m128i four = _mm256_castsi256_si128(_mm256_permute4x64_epi64(values, _MM_SHUFFLE(3, 1, 2, 0)));
  const __m128i bit = _mm_set_epi32(8, 4, 2, 1);
  const __m128i flip = _mm_cmpeq_epi32(_mm_and_si128(_mm_set1_epi32(negative), bit), bit);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(entries), _mm_sub_epi32(_mm_xor_si128(four, flip), flip));
  store_runs(text, masks, starts, entries + 4, 1);
}

[[CHANSPLIT_AVX2, gnu::always_inline]] inline Avx2Bytes avx2_bytes() {
  Avx2Bytes bytes{_mm256_set1_epi8(','),
                  _mm256_set1_epi8(' '),
                  _mm256_set1_epi8('-'),
                  _mm256_set1_epi8(static_cast<char>(128 - '0')),
                  _mm256_set1_epi8(static_cast<char>(-128 + 10)),
                  _mm256_set1_epi8('\n')};
  // Hidden from the optimiser, which would otherwise build each anew for
  // every line rather than keep it (every call in the loop clobbers them).
  asm(""
      : "+x"(bytes.comma), "+x"(bytes.space), "+x"(bytes.minus), "+x"(bytes.digit_shift), "+x"(bytes.digit_limit),
        "+x"(bytes.line_feed));
  return bytes;
}

[[CHANSPLIT_AVX2, gnu::always_inline]] inline bool store_usual_line_avx2(std::string_view line, WholeSample* entries,
                                                                         const Avx2Bytes& bytes) {
  const LineMasks masks = classify_avx2(line, bytes);
  const LineShape shape = line_shape(masks);
  if (!shape.usual) return false;
  store_five_runs_avx2(line.data(), masks, shape.starts, entries);
  return true;
}

}  // namespace

// The same, not inlined, for single lines.
[[CHANSPLIT_AVX2]] bool store_one_usual_line_avx2(std::string_view line, WholeSample* entries) {
  return store_usual_line_avx2(line, entries, avx2_bytes());
}

[[CHANSPLIT_AVX2]] bool read_lines_avx2(LineReader& input, WholeSample* entries, long long lines, LineTrace& trace,
                                        std::string_view& header) {
  std::string_view line;
  const Avx2Bytes bytes = avx2_bytes();
  for (long long i = 0; i < lines; ++i, entries += 5) {
    if (!WideLineSearch::next_line(input, line, bytes.line_feed)) return false;
    if ((line.size() >= short_line || !store_usual_line_avx2(line, entries, bytes)) &&
        !store_unusual_line(line, entries, trace, header))
      return false;
  }
  return true;
}

}  // namespace chansplit
#endif
