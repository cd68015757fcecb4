// The sample-field writer's vector kernels, a file a path
// (sample_field_sse2.cpp, sample_field_avx2.cpp). Only sample_field.cpp,
// which chooses the path, calls them.
#pragma once

#include <cstdint>

#include "io/simd.hpp"
#include "taurus/whole_sample.hpp"

namespace chansplit {

// ceil(2^57 / 10^8), too high by less than 0.25: the reciprocal that takes
// the first of nine digits off, in the plain writer and in the kernels. Each
// use proves its own bound.
inline constexpr std::uint32_t by_1e8 = 1441151881;

#if CHANSPLIT_SSE2
// The lines of the samples in whole groups of four (lines / 4 * 4 of them);
// returns the position after them. Each line's 16-byte store runs 4 bytes past
// it (write_sample_lines leaves that room).
char* put_lines_sse2(const WholeSample* samples, long long lines, char* out);
#endif

#if CHANSPLIT_RUNTIME_PATHS
// The same in groups of eight, for a processor with AVX2 (can_run).
char* put_lines_avx2(const WholeSample* samples, long long lines, char* out);
#endif

}  // namespace chansplit
