// What the real file system's two files (disk_files.cpp for files,
// disk_folders.cpp for folders) take from the platform: POSIX's headers, or
// the C runtime's and Win32's on Windows, and the one wording of an operation
// that failed. An internal header: only those two include it, so windows.h
// stays out of every other file.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <string>

#include "io/files.hpp"

#ifdef _WIN32
#include <direct.h>
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <dirent.h>
#include <unistd.h>
#endif

namespace chansplit::disk {

// "cannot WHAT NAME: REASON", the reason as the system gives it.
[[noreturn]] inline void fail(const char* what, const std::string& name, const std::string& reason) {
  throw FileError(std::string("cannot ") + what + " " + name + ": " + reason, name);
}

}  // namespace chansplit::disk
