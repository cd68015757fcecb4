// The real file system, on POSIX descriptors (the C runtime's _open family on
// Windows, which takes names in the user's code page as typed): its inputs,
// its streams written in place and its checks here, its outputs in
// disk_output.cpp, the calls that differ by platform in disk_calls_posix.cpp
// and disk_calls_windows.cpp.
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "io/buffered_output.hpp"
#include "io/code_page.hpp"
#include "io/disk_calls.hpp"
#include "io/disk_output.hpp"
#include "io/files.hpp"
#include "io/interruption.hpp"
#include "io/paths.hpp"
#include "io/system_features.hpp"
#include "io/text.hpp"

namespace chansplit {
namespace {

using namespace disk;

// Whether names in `folder` (empty, or ending in a separator) that differ
// only in ASCII case name one file: a file under a mixed-case name that
// nothing else has, looked up under the other case of every letter. Only
// the name's last part changes case: the folders above may be on a file
// system that tells case apart. Where no probe can be made, yes.
bool probe_ignores_case(const std::string& folder) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string probe = ".chansplit-Case-" + std::to_string(current_process()) + "-" + std::to_string(attempt);
    const std::string other = other_case(probe);
    if (exists(folder + other)) continue;
    const int fd = ::open((folder + probe).c_str(), O_WRONLY | O_CREAT | O_EXCL | binary_flag, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return true;  // cannot tell
    }
    close_file(fd);
    const std::size_t token = register_temporary(folder + probe);
    const bool one_file = exists(folder + other);
    remove_file(folder + probe);
    forget_temporary(token);
    return one_file;
  }
  return true;
}

class DiskSource final : public ByteSource {
 public:
  DiskSource(int fd, std::string name) : fd_(fd), name_(std::move(name)), identity_(identity_of_descriptor(fd)) {}
  ~DiskSource() override { close_file(fd_); }
  DiskSource(const DiskSource&) = delete;
  DiskSource& operator=(const DiskSource&) = delete;

  // Reading from a file is not ended by a signal, so the flag is looked at
  // before every read too; a pipe or terminal that waits returns EINTR.
  std::size_t read(char* buffer, std::size_t size) override {
    for (;;) {
      throw_if_interrupted();
      const long got = read_some(fd_, buffer, size);
      if (got >= 0) return static_cast<std::size_t>(got);
      // On Windows an interruption cancels the read, which then fails.
      if (errno != EINTR) {
        throw_if_interrupted();
        fail("read", name_, std::strerror(errno));
      }
    }
  }

  // The same file, or where the folder ignores case, another spelling of
  // it: exfat-fuse gives each spelling of a name, and of its folders, an
  // inode of its own. Only a name that exists and matches the export's
  // ignoring case costs more than one lookup.
  bool same_file(const std::string& name) const override {
    if (!identity_) return false;
    const auto found = identity_of_name(name);
    if (!found) return false;
    if (found == identity_) return true;
    const std::string folder = folder_part(name), own_folder = folder_part(name_);
    if (ascii_lower(std::string_view(name).substr(folder.size())) !=
        ascii_lower(std::string_view(name_).substr(own_folder.size())))
      return false;
    const auto other = folder_identity(folder);
    if (!own_folder_) own_folder_ = folder_identity(own_folder);
    if (!other || !*own_folder_) return false;
    const auto ignores = [&] {
      if (!ignores_case_) ignores_case_ = probe_ignores_case(own_folder);
      return *ignores_case_;
    };
    return same_folder(*other, **own_folder_, ignores) && ignores();
  }

  // On Windows a read at an offset moves the file position that read()
  // goes on from, so a file there is read in order only.
  bool positioned() const override {
#ifdef _WIN32
    return false;
#else
    Status status{};
    return ::fstat(fd_, &status) == 0 && is_file(status);
#endif
  }

  std::size_t read_at(long long offset, char* buffer, std::size_t size) const override {
    const long long got = read_whole_at(fd_, buffer, size, offset);
    if (got < 0) fail("read", name_, std::strerror(errno));
    return static_cast<std::size_t>(got);
  }

  void skip(long long bytes) override {
#ifdef _WIN32
    ByteSource::skip(bytes);
#else
    if (::lseek(fd_, static_cast<off_t>(bytes), SEEK_CUR) < 0) fail("read", name_, std::strerror(errno));
#endif
  }

 private:
  int fd_;
  std::string name_;
  std::optional<FileIdentity> identity_;
  // The export's folder and whether its names ignore case, once asked.
  mutable std::optional<std::optional<FolderIdentity>> own_folder_;
  mutable std::optional<bool> ignores_case_;
};

// An existing stream (a device, a named pipe, a pipe) written in place: it
// cannot be replaced, and a rename over it would put a file where a device
// or a pipe was.
class StreamOutput final : public BufferedOutput {
 public:
  StreamOutput(int fd, std::string name) : BufferedOutput(2 * max_reserve), fd_(fd), name_(std::move(name)) {}
  ~StreamOutput() override {
    if (fd_ >= 0) close_file(fd_);
  }
  StreamOutput(const StreamOutput&) = delete;
  StreamOutput& operator=(const StreamOutput&) = delete;

  // A stream goes one way: what is written cannot be gone back to.
  void write_at(long long, std::string_view) override { fail("rewrite", name_, "it is a stream"); }
  void truncate(long long) override { fail("cut back", name_, "it is a stream"); }
  std::size_t read_at(long long, char*, std::size_t) override { fail("read back", name_, "it is a stream"); }
  void commit() override {
    flush();
    const int fd = fd_;
    fd_ = -1;
    if (close_file(fd) != 0) fail("close", name_, std::strerror(errno));
  }

 private:
  // A reader that stops reading holds these writes as a full standard output
  // would; after a signal the output watch ends the call.
  void put_out(const char* data, std::size_t size) override {
    if (const char* reason = write_whole(fd_, data, size, true)) fail("write", name_, reason);
  }

  int fd_;
  std::string name_;
};

}  // namespace

std::optional<FolderIdentity> folder_identity(const std::string& folder) {
  const std::string path = folder.empty() ? "." : folder;
  const auto identity = identity_of_name(path);
  const auto real = real_path_of(path);
  if (!identity || !real) return std::nullopt;
  return FolderIdentity{device_of(*identity), number_of(*identity), *real};
}

bool same_folder(const FolderIdentity& first, const FolderIdentity& second,
                 const std::function<bool()>& names_ignore_case) {
  if (first.device != second.device) return false;
  if (first.inode == second.inode && first.inode != 0) return true;
  if (first.real_path == second.real_path) return true;
  return ascii_lower(first.real_path) == ascii_lower(second.real_path) && names_ignore_case();
}

std::unique_ptr<ByteSource> DiskFileSystem::open_input(const std::string& name) {
  // Opening a named pipe waits for its writer, and a signal ends that wait.
  int fd = -1;
  while ((fd = ::open(name.c_str(), O_RDONLY | binary_flag)) < 0 && errno == EINTR) throw_if_interrupted();
  if (fd < 0) fail("open input file", name, std::strerror(errno));
  return std::make_unique<DiskSource>(fd, name);
}

std::unique_ptr<OutputFile> DiskFileSystem::open_in_place(const std::string& name) {
  // Opening a named pipe waits for its reader, and a signal ends that wait.
  int fd = -1;
  const int standard = standard_descriptor_of(name);
#ifdef _WIN32
  fd = standard >= 0 ? _dup(standard) : _open(name.c_str(), O_WRONLY | binary_flag);
#else
  if (standard >= 0) {
    fd = ::fcntl(standard, F_DUPFD_CLOEXEC, 0);
  } else {
    // The signal may reach another thread: the wait counts as a stuck write
    // for the output watch too.
    const StandardWrite opening(1);
    while ((fd = ::open(name.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC)) < 0 && errno == EINTR) throw_if_interrupted();
  }
#endif
  if (fd < 0) fail("open", name, std::strerror(errno));
  return std::make_unique<StreamOutput>(fd, name);
}

std::unique_ptr<OutputFile> DiskFileSystem::create_output(const std::string& name) {
  return make_disk_output(name, naming_, refused_links_, nullptr);
}

std::unique_ptr<OutputFile> DiskFileSystem::create_output_for(const std::string& name, const ByteSource& input) {
  return make_disk_output(name, naming_, refused_links_, &input);
}

bool DiskFileSystem::ignores_case(const std::string& folder) { return probe_ignores_case(folder); }

void DiskFileSystem::check_output(const std::string& name) {
#ifdef _WIN32
  if (!short_temporary(name)) fail("create", name, path_too_long);  // as the conversion refuses it
#endif
  refuse_protected(name);
  // Replacing a file takes a new name in its folder too.
  const std::string folder = folder_part(name);
  if (const std::string reason = creation_refused(folder); !reason.empty()) fail("create", name, reason);
#ifndef _WIN32
  // What the closing rename meets: a folder under the name, or a file that a
  // folder with the sticky bit (as /tmp) lets only its owner replace.
  struct stat target {};
  if (::stat(name.c_str(), &target) != 0) return;
  if (S_ISDIR(target.st_mode)) fail("replace", name, std::strerror(EISDIR));
  struct stat parent {};
  if (::lstat(name.c_str(), &target) == 0 && ::stat(folder.empty() ? "." : folder.c_str(), &parent) == 0 &&
      (parent.st_mode & S_ISVTX) && geteuid() != 0 && target.st_uid != geteuid() && parent.st_uid != geteuid())
    fail("replace", name, std::strerror(EPERM));
#endif
}

std::string DiskFileSystem::creation_refused(const std::string& folder) {
#ifdef _WIN32
  (void)folder;
  return {};
#else
  // A folder not there yet is one an output folder's mkdir -p would make.
  if (::access(folder.empty() ? "." : folder.c_str(), W_OK) == 0 || errno == ENOENT) return {};
  return std::strerror(errno);
#endif
}

}  // namespace chansplit
