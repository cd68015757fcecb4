// The SSE2 path of the sample-line parser: the kernel of
// sample_line_kernel.hpp on 128-bit registers, the line classified in 16-byte
// parts. SSE2 is part of every x86-64, so this file is compiled as every
// other one is.
#include "io/simd.hpp"

#if CHANSPLIT_SSE2
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "io/line_search.hpp"
#include "io/vector_ops.hpp"
#include "taurus/line_shape.hpp"
#include "taurus/sample_line_paths.hpp"

namespace chansplit {
namespace {

// Each value's digits converted in a 64-bit word (eight_digits): SSE2 has no
// shift by a count of each 64-bit lane's own (vpsllvq) and no multiply-add of
// bytes (pmaddubsw, SSSE3), which the AVX2 path's four values side by side
// take, so on 128-bit registers the word is the shorter way.
[[gnu::always_inline]] inline void store_five_runs(const char* text, const LineMasks& masks, std::uint64_t starts,
                                                   WholeSample* entries) {
  store_runs(text, masks, starts, entries, 5);
}

using V = Sse2Ops;
#include "io/line_search_kernel.hpp"
#include "taurus/sample_line_kernel.hpp"

}  // namespace

bool store_one_usual_line_sse2(std::string_view line, WholeSample* entries) {
  return store_usual_line(line, line_bytes(), entries);
}

bool read_lines_sse2(LineReader& input, WholeSample* entries, long long lines, LineTrace& trace,
                     std::string_view& header) {
  return read_lines(input, entries, lines, trace, header);
}

}  // namespace chansplit
#endif
