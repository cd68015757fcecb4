// The SSE2 path of the sample-line parser: the line classified in 16-byte
// parts, the digits of each value converted in a 64-bit word.
#include "io/simd.hpp"

#if CHANSPLIT_SSE2
#include <emmintrin.h>

#include <cstdint>
#include <string_view>

#include "io/line_search.hpp"
#include "taurus/line_shape.hpp"
#include "taurus/sample_line_paths.hpp"

namespace chansplit {
namespace {

// The bytes classify_parts compares with. A digit d, moved by 128 - '0', is
// the only byte below -128 + 10 when compared signed.
struct Sse2Bytes {
  __m128i comma, space, minus, digit_shift, digit_limit;
};

[[gnu::always_inline]] inline Sse2Bytes sse2_bytes() {
  Sse2Bytes bytes{_mm_set1_epi8(','), _mm_set1_epi8(' '), _mm_set1_epi8('-'),
                  _mm_set1_epi8(static_cast<char>(128 - '0')), _mm_set1_epi8(static_cast<char>(-128 + 10))};
  // Hidden from the optimiser, which would otherwise build each anew for
  // every line rather than keep it (every call in the loop clobbers them).
  asm("" : "+x"(bytes.comma), "+x"(bytes.space), "+x"(bytes.minus), "+x"(bytes.digit_shift), "+x"(bytes.digit_limit));
  return bytes;
}

// SSE2: four 16-byte parts, or three for most lines.
template <int parts>
[[gnu::always_inline]] inline LineMasks classify_parts(const char* text, std::size_t size, const Sse2Bytes& b) {
  LineMasks masks;
  std::uint64_t known = 0;
  for (int part = 0; part < parts; ++part) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + 16 * part));
    const auto bits = [part](__m128i match) {
      return static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(match))) << (16 * part);
    };
    const __m128i digits = _mm_cmplt_epi8(_mm_add_epi8(bytes, b.digit_shift), b.digit_limit);
    const __m128i commas = _mm_cmpeq_epi8(bytes, b.comma);
    const __m128i minuses = _mm_cmpeq_epi8(bytes, b.minus);
    const __m128i spaces = _mm_cmpeq_epi8(bytes, b.space);
    masks.digits |= bits(digits);
    masks.commas |= bits(commas);
    masks.minus |= bits(minuses);
    known |= bits(_mm_or_si128(_mm_or_si128(digits, commas), _mm_or_si128(minuses, spaces)));
  }
  masks.keep_line(size, known);
  return masks;
}

[[gnu::always_inline]] inline LineMasks classify_sse2(std::string_view line, const Sse2Bytes& bytes) {
  return line.size() <= 48 ? classify_parts<3>(line.data(), line.size(), bytes)
                           : classify_parts<4>(line.data(), line.size(), bytes);
}

// Stores a line of the usual shape and says so; any other line is left to
// the plain path.
[[gnu::always_inline]] inline bool store_usual_line(const char* text, const LineMasks& masks, WholeSample* entries) {
  const LineShape shape = line_shape(masks);
  if (!shape.usual) return false;
  store_runs(text, masks, shape.starts, entries, 5);
  return true;
}

}  // namespace

bool store_one_usual_line_sse2(std::string_view line, WholeSample* entries) {
  return store_usual_line(line.data(), classify_sse2(line, sse2_bytes()), entries);
}

// The loop over a block's lines, once for each vector path, so that the
// parser is inlined into it and its constants stay in registers.
bool read_lines_sse2(LineReader& input, WholeSample* entries, long long lines, LineTrace& trace,
                     std::string_view& header) {
  std::string_view line;
  const Sse2Bytes bytes = sse2_bytes();
  for (long long i = 0; i < lines; ++i, entries += 5) {
    if (!input.next_line(line)) return false;
    if ((line.size() >= short_line || !store_usual_line(line.data(), classify_sse2(line, bytes), entries)) &&
        !store_unusual_line(line, entries, trace, header))
      return false;
  }
  return true;
}

}  // namespace chansplit
#endif
