// The switches of the vector fast paths.
//
// Flags, 0 or 1, for #if:
//   CHANSPLIT_SSE2           the SSE2 paths are built;
//   CHANSPLIT_RUNTIME_PATHS  the paths that are chosen at run time by the
//                            processor found (today AVX2) are built.
// Each fast path has a plain path beside it that is always built. Building
// with CHANSPLIT_PLAIN defined (the CMake option of that name) leaves only the
// plain paths, so they keep being built and tested.
//
// Targets, which compile code for AVX2 (where CHANSPLIT_RUNTIME_PATHS is 1):
//   CHANSPLIT_BEGIN_AVX2 ... CHANSPLIT_END_AVX2  every function defined
//                            between them: a kernel file's region;
//   [[CHANSPLIT_TARGET_AVX2]]  one function, in a header that is not a
//                            kernel's (io/line_search.hpp).
// Such code only runs where the processor has AVX2 (can_run), so the program
// itself still runs on any x86-64.
#pragma once

#if defined(__SSE2__) && !defined(CHANSPLIT_PLAIN)
#define CHANSPLIT_SSE2 1
#else
#define CHANSPLIT_SSE2 0
#endif

#if CHANSPLIT_SSE2 && defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define CHANSPLIT_RUNTIME_PATHS 1
#else
#define CHANSPLIT_RUNTIME_PATHS 0
#endif

#if CHANSPLIT_RUNTIME_PATHS
// AVX2 with BMI1 and BMI2 (bit scans and shifts on the masks), as can_run
// checks.
#define CHANSPLIT_AVX2_FEATURES "avx2,bmi,bmi2"
#define CHANSPLIT_TARGET_AVX2 gnu::target(CHANSPLIT_AVX2_FEATURES)

// The region's pragma is built from the feature text above; the extra macro
// level expands it before # makes the pragma's string.
#define CHANSPLIT_PRAGMA(text) _Pragma(#text)
#if defined(__clang__)
#define CHANSPLIT_TARGET_REGION(features) \
  CHANSPLIT_PRAGMA(clang attribute push(__attribute__((target(features))), apply_to = function))
#define CHANSPLIT_BEGIN_AVX2 CHANSPLIT_TARGET_REGION(CHANSPLIT_AVX2_FEATURES)
#define CHANSPLIT_END_AVX2 _Pragma("clang attribute pop")
#else
#define CHANSPLIT_TARGET_REGION(features) _Pragma("GCC push_options") CHANSPLIT_PRAGMA(GCC target(features))
#define CHANSPLIT_BEGIN_AVX2 CHANSPLIT_TARGET_REGION(CHANSPLIT_AVX2_FEATURES)
#define CHANSPLIT_END_AVX2 _Pragma("GCC pop_options")
#endif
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
