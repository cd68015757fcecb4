// The one switch for the vector fast paths. Every file with SSE2 code tests
// CHANSPLIT_SSE2, and every path that is chosen at run time by the processor
// it finds (today AVX2) tests CHANSPLIT_RUNTIME_PATHS; each has a plain
// path beside it that is always built. Building with CHANSPLIT_PLAIN defined
// (the CMake option of that name) leaves only the plain paths, so they keep
// being built and tested.
#pragma once

#if defined(__SSE2__) && !defined(CHANSPLIT_PLAIN)
#define CHANSPLIT_SSE2 1
#else
#define CHANSPLIT_SSE2 0
#endif

// Paths for wider vector units are compiled for their units with target
// attributes (GCC and Clang on x86-64) and only run where the processor has
// them, so the program itself still runs on any x86-64.
#if CHANSPLIT_SSE2 && defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define CHANSPLIT_RUNTIME_PATHS 1
// The attribute of every function of the AVX2 paths: AVX2 with BMI1 and BMI2
// (bit scans and shifts on the masks), as can_run checks.
#define CHANSPLIT_AVX2 gnu::target("avx2,bmi,bmi2")
#else
#define CHANSPLIT_RUNTIME_PATHS 0
#endif

namespace chansplit {

// The paths of the hot loops (parsing and writing sample lines). Every path
// gives the same bytes; tests force each one the processor can run.
enum class VectorPath { plain, sse2, avx2 };

// Whether this build has the path and this processor can run it.
bool can_run(VectorPath path);

// The widest path that can run here; the hot loops take it unless told.
VectorPath widest_path();

}  // namespace chansplit
