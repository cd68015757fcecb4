#include "io/simd.hpp"

#include <atomic>
#include <stdexcept>

#include "io/forced_path.hpp"

namespace chansplit {
namespace {

bool processor_runs(VectorPath path) {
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

std::vector<VectorPath> find_runnable_paths() {
  std::vector<VectorPath> paths;
  for (const VectorPath path : {VectorPath::plain, VectorPath::sse2, VectorPath::avx2})
    if (processor_runs(path)) paths.push_back(path);
  return paths;
}

// The processor does not change while the program runs. Nothing reads these
// before main, so their order among the files' initialisations does not
// matter; the active path changes only under a ForcedPath.
const std::vector<VectorPath> runnable = find_runnable_paths();
std::atomic<VectorPath> active{runnable.back()};

}  // namespace

const std::vector<VectorPath>& runnable_paths() { return runnable; }

bool can_run(VectorPath path) {
  for (const VectorPath runs : runnable)
    if (runs == path) return true;
  return false;
}

VectorPath active_path() { return active.load(std::memory_order_relaxed); }

ForcedPath::ForcedPath(VectorPath path) : before_(active_path()) {
  if (!can_run(path)) throw std::invalid_argument("this build or processor has no such vector path");
  active.store(path, std::memory_order_relaxed);
}

ForcedPath::~ForcedPath() { active.store(before_, std::memory_order_relaxed); }

}  // namespace chansplit
