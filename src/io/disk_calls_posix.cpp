// The platform's calls of the real file system on POSIX.
#include "io/disk_calls.hpp"

#ifndef _WIN32
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace chansplit::disk {

// Maps the shared file operations onto POSIX calls, mostly one call each. Nothing here retries or
// throws: a failure comes back as a negative or nonzero result, false, an empty optional or a
// reason text. Single reads and writes may be partial or end with EINTR, which the whole-transfer
// loops handle.
int current_process() { return static_cast<int>(getpid()); }
long write_some(int fd, const char* data, std::size_t size) { return ::write(fd, data, size); }
long read_some(int fd, char* data, std::size_t size) { return ::read(fd, data, size); }
long write_some_at(int fd, const char* data, std::size_t size, long long offset) {
  return ::pwrite(fd, data, size, static_cast<off_t>(offset));
}
long read_some_at(int fd, char* data, std::size_t size, long long offset) {
  return ::pread(fd, data, size, static_cast<off_t>(offset));
}
bool at_end(int, long long) { return true; }  // pread and pwrite leave the file position alone
// ftruncate leaves the position where it was, so the seek is needed: after a cut from 100 bytes to
// 40, a write still at 100 would leave 60 zero bytes between.
bool cut_file(int fd, long long size) {
  return ::ftruncate(fd, static_cast<off_t>(size)) == 0 && ::lseek(fd, static_cast<off_t>(size), SEEK_SET) == size;
}
int close_file(int fd) { return ::close(fd); }
int remove_file(const std::string& name) { return ::unlink(name.c_str()); }
bool exists(const std::string& name) { return ::access(name.c_str(), F_OK) == 0; }
bool writable(const std::string& name) { return ::access(name.c_str(), W_OK) == 0; }
// rename replaces an existing file in one step, but fails across file systems.
std::string replace_file(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0 ? std::string{} : std::strerror(errno);
}

std::optional<FileIdentity> identity_of_descriptor(int fd) {
  struct stat info;
  if (::fstat(fd, &info) != 0) return std::nullopt;
  return FileIdentity{info.st_dev, info.st_ino};
}
// stat follows links, so a link and its target give the same identity.
std::optional<FileIdentity> identity_of_name(const std::string& name) {
  struct stat info;
  if (::stat(name.c_str(), &info) != 0) return std::nullopt;
  return FileIdentity{info.st_dev, info.st_ino};
}
std::optional<std::string> real_path_of(const std::string& name) {
  struct Freeing {
    void operator()(char* path) const { std::free(path); }
  };
  // Given nullptr, realpath allocates the result with malloc, so it must go back through free,
  // also if copying it throws.
  const std::unique_ptr<char, Freeing> real(::realpath(name.c_str(), nullptr));
  if (!real) return std::nullopt;
  return std::string(real.get());
}
std::uint64_t device_of(const FileIdentity& identity) { return static_cast<std::uint64_t>(identity.device); }
std::uint64_t number_of(const FileIdentity& identity) { return static_cast<std::uint64_t>(identity.inode); }

long longest_name(const std::string& folder) {
  // pathconf gives -1 both on failure and for no limit; either way 255 is used.
  const long longest = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
  return longest > 0 ? longest : 255;
}

bool get_status(const std::string& path, Status& status) { return ::stat(path.c_str(), &status) == 0; }
// The process's umask takes bits away from 0777.
int make_folder(const std::string& path) { return ::mkdir(path.c_str(), 0777); }
int remove_folder(const std::string& path) { return ::rmdir(path.c_str()); }

bool name_there(const std::string& path) {
  struct stat status {};
  // lstat looks at the link itself, so a link that leads nowhere counts as there, though exists()
  // denies it.
  return ::lstat(path.c_str(), &status) == 0;
}

}  // namespace chansplit::disk
#endif
