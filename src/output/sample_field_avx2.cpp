// The AVX2 path of the sample-field writer: the kernel of
// sample_field_kernel.hpp on 256-bit registers, eight lines at a time.
//
// Compiled for AVX2 in a target region after every header (io/simd.hpp says
// why): the kernel, in an unnamed namespace that no other file shares, and
// put_lines_avx2, which runs only where can_run found AVX2.
#include "output/sample_field_paths.hpp"

#if CHANSPLIT_RUNTIME_PATHS
#include <cstddef>

#include "io/vector_ops.hpp"
#include "output/sample_field.hpp"

namespace chansplit {

CHANSPLIT_BEGIN_AVX2

namespace {

using V = Avx2Ops;
#include "output/sample_field_kernel.hpp"

}  // namespace

char* put_lines_avx2(const WholeSample* samples, long long lines, char* out) {
  return put_all_lines(samples, lines, out);
}

CHANSPLIT_END_AVX2

}  // namespace chansplit
#endif
