// What the real file system's files (disk_files.cpp, disk_output.cpp,
// disk_folders.cpp) take from the platform: POSIX's headers, or the C
// runtime's and Win32's on Windows; the calls that differ between the two,
// each defined once in disk_calls_posix.cpp and disk_calls_windows.cpp; and
// the one wording of an operation that failed. An internal header: only
// those files include it, so windows.h stays out of every other file.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "io/files.hpp"
#include "io/folders.hpp"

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

#ifdef _WIN32
inline constexpr int binary_flag = O_BINARY;
// A file as NTFS and FAT tell files apart: the volume and the file's index on it.
struct FileIdentity {
  DWORD volume = 0, index_high = 0, index_low = 0;
  bool operator==(const FileIdentity&) const = default;
};
#else
inline constexpr int binary_flag = 0;
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};
#endif

int current_process();
// One write or read, of at most what the platform takes at once; at an
// offset, leaving the file position alone where the platform can (at_end
// puts it back where it cannot).
long write_some(int fd, const char* data, std::size_t size);
long read_some(int fd, char* data, std::size_t size);
long write_some_at(int fd, const char* data, std::size_t size, long long offset);
long read_some_at(int fd, char* data, std::size_t size, long long offset);
bool at_end(int fd, long long end);
// Whole writes and reads, each call retried where a signal cut it short, the
// interruption's flag looked at before every call. A write gives the reason
// it stopped, nullptr where all was written; one counted as a write to
// standard output is seen by the output watch while it waits. A read gives
// the bytes read, fewer only at the end, or -1 (errno says why).
const char* write_whole(int fd, const char* data, std::size_t size, bool as_standard_write);
const char* write_whole_at(int fd, const char* data, std::size_t size, long long offset);
long long read_whole_at(int fd, char* data, std::size_t size, long long offset);
// The file cut to `size` bytes, its position there.
bool cut_file(int fd, long long size);
int close_file(int fd);
int remove_file(const std::string& name);
bool exists(const std::string& name);
bool writable(const std::string& name);
// Renames `from` over `to`; the reason where it fails, else "".
std::string replace_file(const std::string& from, const std::string& to);

std::optional<FileIdentity> identity_of_descriptor(int fd);
// Links followed.
std::optional<FileIdentity> identity_of_name(const std::string& name);
std::optional<std::string> real_path_of(const std::string& name);
// The process's standard output or error (1 or 2) where `name` leads to that
// very file, else -1. A report given as /dev/stdout while standard output is
// a file is written through that descriptor, whose offset the transcript
// shares: replaced through a temporary, the file the shell opened would lose
// the transcript, and opened anew, the report would write over it.
inline int standard_descriptor_of(const std::string& name) {
  const std::optional<FileIdentity> identity = identity_of_name(name);
  if (!identity) return -1;
  for (const int fd : {1, 2})
    if (identity_of_descriptor(fd) == identity) return fd;
  return -1;
}
std::uint64_t device_of(const FileIdentity& identity);
std::uint64_t number_of(const FileIdentity& identity);
// The longest name `folder` (empty: the current one) takes.
long longest_name(const std::string& folder);

// Folders. A name's status, links followed.
#ifdef _WIN32
using Status = struct _stat64;
#else
using Status = struct stat;
#endif
bool get_status(const std::string& path, Status& status);
inline bool is_folder(const Status& status) { return (status.st_mode & S_IFMT) == S_IFDIR; }
inline bool is_file(const Status& status) { return (status.st_mode & S_IFMT) == S_IFREG; }
int make_folder(const std::string& path);
int remove_folder(const std::string& path);
// Whether a name is there, links not followed.
bool name_there(const std::string& path);

// Whether a name whose status cannot be had is a link that leads nowhere
// (POSIX; the C runtime on Windows tells no link apart).
bool dangling_link(const std::string& name);
// An output's place that is neither missing, a folder nor a standard
// stream: by its kind (disk_folders_posix.cpp, disk_folders_windows.cpp).
OutputPlace place_of_other(const std::string& name, const Status& status);

// A name listed in `folder`, with its kind once links are followed.
inline FolderEntry entry_in(const std::string& folder, std::string name, bool is_link) {
  FolderEntry entry{.name = std::move(name), .is_link = is_link};
  Status status{};
  if (get_status(folder + "/" + entry.name, status)) {
    entry.is_file = is_file(status);
    entry.is_folder = is_folder(status);
  } else {
    entry.kind_unknown = true;
    entry.unknown_why = std::strerror(errno);
  }
  return entry;
}

[[noreturn]] inline void cannot_list(const std::string& path, const std::string& reason) {
  throw FolderError("cannot read folder " + path + ": " + reason, path, reason);
}

#ifdef _WIN32
// Windows takes a path of at most 259 characters once made whole with the
// current folder (MAX_PATH with its terminating zero), whatever the length
// of each name in it. Where the whole path cannot be made, the opening decides.
inline constexpr const char* path_too_long = "the path is longer than Windows allows (260 characters)";
bool path_fits(const std::string& name);
#endif

}  // namespace chansplit::disk
