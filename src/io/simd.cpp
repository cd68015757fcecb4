#include "io/simd.hpp"

namespace chansplit {

bool can_run(VectorPath path) {
  switch (path) {
    case VectorPath::plain: return true;
    case VectorPath::sse2: return CHANSPLIT_SSE2 != 0;
    case VectorPath::avx2:
#if CHANSPLIT_RUNTIME_PATHS
      // The AVX2 paths are compiled for AVX2 with BMI1 and BMI2 (bit scans
      // and shifts on the masks). The check also covers the operating system
      // saving the wide registers.
      __builtin_cpu_init();
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
#else
      return false;
#endif
  }
  return false;
}

VectorPath widest_path() {
  // Decided once; the processor does not change while the program runs.
  static const VectorPath widest = can_run(VectorPath::avx2)   ? VectorPath::avx2
                                   : can_run(VectorPath::sse2) ? VectorPath::sse2
                                                               : VectorPath::plain;
  return widest;
}

}  // namespace chansplit
