// What the system offers beyond plain POSIX (or Windows), each named by what
// the code takes from it, so that a system without one builds and takes the
// portable way instead: 1 where the build has it, 0 where not.
//   CHANSPLIT_UNNAMED_FILES  an unnamed file in a folder (O_TMPFILE), linked
//                            under its name once complete, by linkat with
//                            AT_EMPTY_PATH or through /proc/self/fd; else
//                            every output takes a named temporary and its
//                            rename, as on Windows
//   CHANSPLIT_EMPTY_PATH_LINK  the AT_EMPTY_PATH form of that link
//   CHANSPLIT_PROC_FD_LINK     the /proc/self/fd/N form (Linux's /proc)
//   CHANSPLIT_CPU_AFFINITY     the cores the process may run on
//                            (sched_getaffinity); else the processor's cores
// Building with CHANSPLIT_PORTABLE_POSIX defined (the CMake option of that
// name) leaves them all out, so that CI tests those portable ways on Linux.
#pragma once

#include <fcntl.h>

#if defined(O_TMPFILE) && !defined(CHANSPLIT_PORTABLE_POSIX)
#define CHANSPLIT_O_TMPFILE 1
#else
#define CHANSPLIT_O_TMPFILE 0
#endif

#if defined(AT_EMPTY_PATH) && !defined(CHANSPLIT_PORTABLE_POSIX)
#define CHANSPLIT_EMPTY_PATH_LINK 1
#else
#define CHANSPLIT_EMPTY_PATH_LINK 0
#endif

#if defined(__linux__) && !defined(CHANSPLIT_PORTABLE_POSIX)
#define CHANSPLIT_PROC_FD_LINK 1
#define CHANSPLIT_CPU_AFFINITY 1
#else
#define CHANSPLIT_PROC_FD_LINK 0
#define CHANSPLIT_CPU_AFFINITY 0
#endif

#if CHANSPLIT_O_TMPFILE && (CHANSPLIT_EMPTY_PATH_LINK || CHANSPLIT_PROC_FD_LINK)
#define CHANSPLIT_UNNAMED_FILES 1
#else
#define CHANSPLIT_UNNAMED_FILES 0
#endif
