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
// The target region CHANSPLIT_BEGIN_AVX2 ... CHANSPLIT_END_AVX2 (where
// CHANSPLIT_RUNTIME_PATHS is 1) compiles every function defined between them
// for AVX2: a kernel file's region. Such code only runs where the processor
// has AVX2 (can_run), so the program itself still runs on any x86-64.
//
// Why a region, and not a flag for the whole file (-mavx2): the headers a
// file includes define inline functions (the standard library's and this
// program's), and the compiler may keep an out-of-line copy of any of them,
// which the linker then shares with every other file that uses it. Compiled
// with -mavx2, that copy could be one with AVX2 instructions, called by the
// whole program, also on a processor without AVX2. So a kernel file includes
// every header first, compiled as for every other file, and opens the region
// after them: only its kernel, in an unnamed namespace that no other file
// shares, and its entry points are compiled for AVX2. A kernel is included
// into the region from a header without include guard (the *_kernel.hpp
// files), since a template defined outside the region, even when its only
// use is inside, is compiled without AVX2 and cannot take the AVX2
// operations inlined.
#pragma once

#include <vector>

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

// The paths of the hot loops (reading and writing sample lines, and the line
// reader's search for line ends). Every path gives the same bytes. Each hot
// loop keeps its kernels in a table indexed by the path, and takes the
// active one.
enum class VectorPath { plain, sse2, avx2 };
inline constexpr int vector_path_count = 3;

// The table of the paths this build has and this processor can run, plain
// first and the widest last: filled once, as the program starts.
const std::vector<VectorPath>& runnable_paths();

// Whether the table holds the path.
bool can_run(VectorPath path);

// The path the hot loops take: the widest of the table, unless a test or a
// benchmark forced another (io/forced_path.hpp).
VectorPath active_path();

}  // namespace chansplit
