// The SSE2 path of the sample-field writer: the kernel of
// sample_field_kernel.hpp on 128-bit registers, four lines at a time. SSE2 is
// part of every x86-64, so this file is compiled as every other one is.
#include "output/sample_field_paths.hpp"

#if CHANSPLIT_SSE2
#include <cstddef>

#include "io/vector_ops.hpp"
#include "output/sample_field.hpp"

namespace chansplit {
namespace {

using V = Sse2Ops;
#include "output/sample_field_kernel.hpp"

}  // namespace

char* put_lines_sse2(const WholeSample* samples, long long lines, char* out) {
  return put_all_lines(samples, lines, out);
}

}  // namespace chansplit
#endif
