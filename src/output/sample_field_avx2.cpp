// The AVX2 path of the sample-field writer: the kernel of
// sample_field_kernel.hpp on 256-bit registers, eight lines at a time.
//
// Compiled for AVX2 in a target region, not with a flag for the whole file
// (-mavx2): the headers a file includes define inline functions (the standard
// library's and this program's), and the compiler may keep an out-of-line copy
// of any of them, which the linker then shares with every other file that
// uses it. Compiled with -mavx2, that copy could be one with AVX2 instructions,
// called by the whole program, also on a processor without AVX2. Here every
// header is included first, compiled as for every other file; only what is
// defined between CHANSPLIT_BEGIN_AVX2 and CHANSPLIT_END_AVX2 is compiled for
// AVX2: the kernel, in an unnamed namespace that no other file shares, and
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
