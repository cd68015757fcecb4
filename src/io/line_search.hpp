// The line reader's search for the next line end, inline for the loops that
// read many short lines (the line reader itself and the sample parser). An
// internal header: only those two include it, so the intrinsics it needs
// stay out of every other file.
#pragma once

#include <bit>
#include <cstdint>
#include <string_view>

#include "io/line_reader.hpp"
#include "io/simd.hpp"

#if CHANSPLIT_SSE2
#include <emmintrin.h>
#endif
#if CHANSPLIT_RUNTIME_PATHS
#include <immintrin.h>
#endif

namespace chansplit {

// Bit i set where byte i of the 64 bytes at p is a LF.
inline std::uint64_t line_feeds(const char* p) {
  std::uint64_t ends = 0;
#if CHANSPLIT_SSE2
  const __m128i lf = _mm_set1_epi8('\n');
  for (int part = 0; part < 4; ++part) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * part));
    ends |= static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, lf))))
            << (16 * part);
  }
#else
  for (int i = 0; i < 64; ++i) ends |= static_cast<std::uint64_t>(p[i] == '\n') << i;
#endif
  return ends;
}

[[gnu::always_inline]] inline bool LineReader::take_short_line(std::uint64_t ends, std::string_view& line) {
  const std::size_t available = end_ - begin_;
  if (available < 64) ends &= (std::uint64_t{1} << available) - 1;
  if (ends == 0) return read_long_line(line);
  const auto length = static_cast<std::size_t>(std::countr_zero(ends));
  take_line(line, length, length + 1);
  return true;
}

bool LineReader::next_line(std::string_view& line) {
  // Most lines are short: look for their end in the next 64 bytes at once
  // (the padding keeps that read inside the window), else search on.
  if (scanned_ != 0) return read_long_line(line);
  return take_short_line(line_feeds(window_ + begin_), line);
}

#if CHANSPLIT_RUNTIME_PATHS
// next_line for loops compiled for AVX2: the 64 bytes are searched in two
// 32-byte compares with lf (every byte a LF, which the loop keeps at hand).
// Only for code that runs where the processor has AVX2.
struct WideLineSearch {
  [[CHANSPLIT_TARGET_AVX2, gnu::always_inline]] static inline bool next_line(LineReader& reader, std::string_view& line,
                                                                             __m256i lf) {
    if (reader.scanned_ != 0) return reader.read_long_line(line);
    const char* const first = reader.window_ + reader.begin_;
    const auto low = static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(first)), lf)));
    const auto high = static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(first + 32)), lf)));
    return reader.take_short_line(low | static_cast<std::uint64_t>(high) << 32, line);
  }
};
#endif

}  // namespace chansplit
