// The sample-field writer's vector kernels, a file a path
// (sample_field_sse2.cpp, sample_field_avx2.cpp). Only sample_field.cpp,
// which chooses the path, calls them.
#pragma once

#include "io/simd.hpp"
#include "taurus/whole_sample.hpp"

namespace chansplit {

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
