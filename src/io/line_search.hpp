// The line reader's search for the next line end, inline for the loops that
// read many short lines (the line reader itself and the sample parser). An
// internal header: only those and the export's planner include it, so the
// intrinsics it needs stay out of every other file. The search itself is a
// kernel over the vector operations type (io/line_search_kernel.hpp); here it is compiled for SSE2,
// which every x86-64 has, and the AVX2 sample parser compiles its own copy.
#pragma once

#include <bit>
#include <cstdint>
#include <string_view>

#include "io/line_reader.hpp"
#include "io/simd.hpp"
#include "io/vector_ops.hpp"

namespace chansplit {

// What a line search takes of the reader: whether it is in a long line,
// where its next 64 bytes begin, and the line they end.
struct LineSearchAccess {
  [[gnu::always_inline]] static bool in_long_line(const LineReader& reader) { return reader.scanned_ != 0; }
  [[gnu::always_inline]] static const char* next_bytes(const LineReader& reader) {
    return reader.window_ + reader.begin_;
  }
  [[gnu::always_inline]] static bool take_short_line(LineReader& reader, std::uint64_t ends, std::string_view& line) {
    return reader.take_short_line(ends, line);
  }
  [[gnu::always_inline]] static bool read_long_line(LineReader& reader, std::string_view& line) {
    return reader.read_long_line(line);
  }
};

#if CHANSPLIT_SSE2
namespace sse2_line_search {
using V = Sse2Ops;
#include "io/line_search_kernel.hpp"
}  // namespace sse2_line_search
#endif

// Bit i set where byte i of the 64 bytes at p is `byte` (the export's
// planner looks for colons with it too).
inline std::uint64_t bytes_equal(const char* p, char byte) {
#if CHANSPLIT_SSE2
  return sse2_line_search::line_feeds(p, Sse2Ops::set1_epi8(byte));
#else
  std::uint64_t found = 0;
  for (int i = 0; i < 64; ++i) found |= static_cast<std::uint64_t>(p[i] == byte) << i;
  return found;
#endif
}

// Bit i set where byte i of the 64 bytes at p is a LF.
inline std::uint64_t line_feeds(const char* p) { return bytes_equal(p, '\n'); }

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

}  // namespace chansplit
