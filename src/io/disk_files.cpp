// The real file system, on POSIX descriptors (the C runtime's _open family on
// Windows, which takes names in the user's code page as typed).
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "io/code_page.hpp"
#include "io/disk_calls.hpp"
#include "io/files.hpp"
#include "io/interruption.hpp"
#include "io/paths.hpp"
#include "io/system_features.hpp"
#include "io/text.hpp"

namespace chansplit {
namespace {

using disk::fail;

#ifdef _WIN32
constexpr int binary_flag = O_BINARY;
int current_process() { return _getpid(); }
long write_some(int fd, const char* data, std::size_t size) {
  return _write(fd, data, static_cast<unsigned>(size > (1u << 30) ? (1u << 30) : size));
}
long read_some(int fd, char* data, std::size_t size) {
  return _read(fd, data, static_cast<unsigned>(size > (1u << 30) ? (1u << 30) : size));
}
int close_file(int fd) { return _close(fd); }
int remove_file(const std::string& name) { return _unlink(name.c_str()); }
bool exists(const std::string& name) { return _access(name.c_str(), 0) == 0; }
bool writable(const std::string& name) { return _access(name.c_str(), 2) == 0; }

std::string system_reason(DWORD code);

// Reads and writes at an offset, through the handle beneath the descriptor:
// the C runtime has no pread or pwrite. Such a call moves the handle's file
// position, which the caller puts back (`at_end`).
long write_some_at(int fd, const char* data, std::size_t size, long long offset) {
  OVERLAPPED where = {};
  where.Offset = static_cast<DWORD>(offset);
  where.OffsetHigh = static_cast<DWORD>(static_cast<unsigned long long>(offset) >> 32);
  DWORD put = 0;
  if (WriteFile(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), data,
                static_cast<DWORD>(size > (1u << 30) ? (1u << 30) : size), &put, &where))
    return static_cast<long>(put);
  errno = EIO;
  return -1;
}
long read_some_at(int fd, char* data, std::size_t size, long long offset) {
  OVERLAPPED where = {};
  where.Offset = static_cast<DWORD>(offset);
  where.OffsetHigh = static_cast<DWORD>(static_cast<unsigned long long>(offset) >> 32);
  DWORD got = 0;
  if (ReadFile(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), data,
               static_cast<DWORD>(size > (1u << 30) ? (1u << 30) : size), &got, &where))
    return static_cast<long>(got);
  if (GetLastError() == ERROR_HANDLE_EOF) return 0;
  errno = EIO;
  return -1;
}
bool at_end(int fd, long long end) { return _lseeki64(fd, end, SEEK_SET) == end; }
bool cut_file(int fd, long long size) { return _chsize_s(fd, size) == 0 && at_end(fd, size); }

// The C runtime's rename refuses to replace an existing file on Windows.
std::string replace_file(const std::string& from, const std::string& to) {
  if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return {};
  return system_reason(GetLastError());
}

std::string system_reason(DWORD code) {
  char text[256] = {};
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text, sizeof text,
                 nullptr);
  std::string reason = text;
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == '.')) reason.pop_back();
  return reason.empty() ? "system error " + std::to_string(code) : reason;
}

// A file as NTFS and FAT tell files apart: the volume and the file's index on it.
struct FileIdentity {
  DWORD volume = 0, index_high = 0, index_low = 0;
  bool operator==(const FileIdentity&) const = default;
};
std::optional<FileIdentity> identity_of(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info;
  if (handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(handle, &info)) return std::nullopt;
  return FileIdentity{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
}
std::optional<FileIdentity> identity_of_descriptor(int fd) {
  return identity_of(reinterpret_cast<HANDLE>(_get_osfhandle(fd)));
}
std::optional<FileIdentity> identity_of_name(const std::string& name) {
  // No access asked for, only the file's information; links are followed.
  const HANDLE handle = CreateFileA(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  const auto identity = identity_of(handle);
  CloseHandle(handle);
  return identity;
}
std::optional<std::string> real_path_of(const std::string& name) {
  char full[_MAX_PATH];
  if (_fullpath(full, name.c_str(), sizeof full) == nullptr) return std::nullopt;
  return std::string(full);
}
std::uint64_t device_of(const FileIdentity& identity) { return identity.volume; }

// Windows takes a path of at most 259 characters once made whole with the
// current folder (MAX_PATH with its terminating zero), whatever the length
// of each name in it. Where the whole path cannot be made, the opening decides.
constexpr const char* path_too_long = "the path is longer than Windows allows (260 characters)";
bool path_fits(const std::string& name) {
  const std::wstring wide = wide_text(name);
  const DWORD needed = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);  // with the zero
  return needed == 0 || needed <= MAX_PATH;
}
std::uint64_t number_of(const FileIdentity& identity) {
  return (static_cast<std::uint64_t>(identity.index_high) << 32) | identity.index_low;
}
#else
constexpr int binary_flag = 0;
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
bool cut_file(int fd, long long size) {
  return ::ftruncate(fd, static_cast<off_t>(size)) == 0 && ::lseek(fd, static_cast<off_t>(size), SEEK_SET) == size;
}
int close_file(int fd) { return ::close(fd); }
int remove_file(const std::string& name) { return ::unlink(name.c_str()); }
bool exists(const std::string& name) { return ::access(name.c_str(), F_OK) == 0; }
bool writable(const std::string& name) { return ::access(name.c_str(), W_OK) == 0; }
std::string replace_file(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0 ? std::string{} : std::strerror(errno);
}

struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};
std::optional<FileIdentity> identity_of_descriptor(int fd) {
  struct stat info;
  if (::fstat(fd, &info) != 0) return std::nullopt;
  return FileIdentity{info.st_dev, info.st_ino};
}
std::optional<FileIdentity> identity_of_name(const std::string& name) {
  struct stat info;
  if (::stat(name.c_str(), &info) != 0) return std::nullopt;
  return FileIdentity{info.st_dev, info.st_ino};
}
std::optional<std::string> real_path_of(const std::string& name) {
  struct Freeing {
    void operator()(char* path) const { std::free(path); }
  };
  const std::unique_ptr<char, Freeing> real(::realpath(name.c_str(), nullptr));
  if (!real) return std::nullopt;
  return std::string(real.get());
}
std::uint64_t device_of(const FileIdentity& identity) { return static_cast<std::uint64_t>(identity.device); }
std::uint64_t number_of(const FileIdentity& identity) { return static_cast<std::uint64_t>(identity.inode); }
#endif

// Where a temporary beside `name` goes: the folder part of the name.
std::string folder_of(const std::string& name) { return folder_part(name); }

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

// Whether the last part of `name` fits the longest name its folder takes.
bool name_fits(const std::string& name) {
  const std::string folder = folder_of(name);
#ifdef _WIN32
  const long longest = 255;
#else
  long longest = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
  if (longest <= 0) longest = 255;
#endif
  return name.size() - folder.size() <= static_cast<std::size_t>(longest);
}

// The temporary for `name`: the final name with the process number, so that
// a leftover shows whose it was; where that is longer than the file system
// allows, a short name in the same folder, from a hash of the final name.
std::string temporary_name(const std::string& name, bool short_form, int attempt) {
  std::string temporary;
  if (short_form) {
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(std::hash<std::string>{}(name)));
    temporary = folder_of(name) + "." + hash;
  } else {
    temporary = name;
  }
  temporary.append(".").append(std::to_string(current_process()));
  if (attempt > 0) temporary.append("-").append(std::to_string(attempt));
  return temporary.append(".tmp");
}

constexpr int last_attempt = 100;  // of the names a temporary tries, counted from 0

#ifdef _WIN32
// Whether a final name takes the short temporary; nothing where neither its
// path nor the longest temporary it may try fits: a path too long fails at
// the opening, or only at the closing rename, after all the writing.
std::optional<bool> short_temporary(const std::string& name) {
  if (!path_fits(name)) return std::nullopt;
  if (path_fits(temporary_name(name, false, last_attempt))) return false;
  if (path_fits(temporary_name(name, true, last_attempt))) return true;
  return std::nullopt;
}
#endif

// The closing rename would replace a write-protected file; refuse as opening it would.
void refuse_protected(const std::string& name) {
  if (exists(name) && !writable(name)) fail("create", name, std::strerror(errno));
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
    const std::string folder = folder_of(name), own_folder = folder_of(name_);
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

 private:
  int fd_;
  std::string name_;
  std::optional<FileIdentity> identity_;
  // The export's folder and whether its names ignore case, once asked.
  mutable std::optional<std::optional<FolderIdentity>> own_folder_;
  mutable std::optional<bool> ignores_case_;
};

// On Linux a new output is written as an unnamed file in its folder
// (O_TMPFILE) and linked under its final name once complete: one directory
// operation per file, where a named temporary and its rename take three, each
// holding the folder's lock, and an unnamed file vanishes with the process
// however it ends. Where the name exists, the complete file is linked under a
// named temporary and renamed over it, so a final name is never half-written.
// Where the file system has no unnamed files (FAT and exFAT, some network
// mounts) or neither link form is allowed, and on Windows, a named temporary
// from the start. Named temporaries are registered for the interruption.
//
// Its states (state_):
//
//   none --O_TMPFILE--------> unnamed --commit: linked under the name--> committed
//    |                          |
//    |                          | commit where the name is taken: linked under a
//    |                          | named temporary; where no link form is allowed:
//    |                          | copied into a new named temporary
//    | create NAME.PID.tmp      v
//    +--------------------> temporary --commit: closed, renamed over the name--> committed
//
// Destroyed before `committed`, an unnamed file goes with its descriptor and
// a temporary is removed; a name tried but not taken (someone else's) is left.
class DiskOutput final : public OutputFile {
 public:
  // With an input, a name that leads to it is refused (SameFileError)
  // before that file is replaced.
  DiskOutput(std::string name, OutputNaming naming, std::atomic<unsigned>& refused_links,
             const ByteSource* input = nullptr)
      : name_(std::move(name)), naming_(naming), refused_links_(refused_links), input_(input) {
    buffer_ = std::make_unique_for_overwrite<char[]>(capacity);
#if CHANSPLIT_UNNAMED_FILES
    if (naming_ != OutputNaming::named_temporary && (refused_links_.load() & both_links) != both_links) {
      const std::string folder = folder_of(name_);
      // Readable too, for the copy when the file cannot be linked after all.
      fd_ = ::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
      if (fd_ < 0 && !no_unnamed_files(errno)) fail("create", name_, std::strerror(errno));
    }
#endif
    if (fd_ >= 0) {
      state_ = State::unnamed;
      return;
    }
    try {
      create_named_temporary();
    } catch (...) {  // no destructor runs for a constructor that throws
      if (fd_ >= 0) close_file(fd_);
      throw;
    }
  }

  ~DiskOutput() override {
    if (fd_ >= 0) close_file(fd_);
    if (state_ == State::temporary) remove_file(temp_name_);
    forget_temporary(temp_token_);
  }
  DiskOutput(const DiskOutput&) = delete;
  DiskOutput& operator=(const DiskOutput&) = delete;

  void write(std::string_view bytes) override {
    if (bytes.size() >= capacity / 4) {  // big chunks skip the copy, after what is buffered
      flush();
      write_all(fd_, bytes.data(), bytes.size());
      on_disk_ += static_cast<long long>(bytes.size());
      return;
    }
    if (used_ + bytes.size() > capacity) flush();
    std::memcpy(buffer_.get() + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
  }

  char* reserve(std::size_t size) override {
    if (used_ + size > capacity) flush();
    return buffer_.get() + used_;
  }

  void wrote(std::size_t size) override { used_ += size; }

  void write_at(long long offset, std::string_view bytes) override {
    flush();
    for (std::size_t done = 0; done < bytes.size();) {
      throw_if_interrupted();
      const long put =
          write_some_at(fd_, bytes.data() + done, bytes.size() - done, offset + static_cast<long long>(done));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) fail("write", name_, put < 0 ? std::strerror(errno) : "nothing was written");
      done += static_cast<std::size_t>(put);
    }
    if (!at_end(fd_, on_disk_)) fail("write", name_, std::strerror(errno));
  }

  void truncate(long long size) override {
    if (size >= on_disk_) {
      used_ = static_cast<std::size_t>(size - on_disk_);
      return;
    }
    used_ = 0;
    if (!cut_file(fd_, size)) fail("write", name_, std::strerror(errno));
    on_disk_ = size;
  }

  std::size_t read_at(long long offset, char* buffer, std::size_t size) override {
    flush();
    std::size_t done = 0;
    while (done < size) {
      throw_if_interrupted();
      const long got = read_some_at(fd_, buffer + done, size - done, offset + static_cast<long long>(done));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) fail("read back", name_, std::strerror(errno));
      if (got == 0) break;
      done += static_cast<std::size_t>(got);
    }
    if (!at_end(fd_, on_disk_)) fail("read back", name_, std::strerror(errno));
    return done;
  }

  void commit() override {
    flush();
#if CHANSPLIT_UNNAMED_FILES
    if (state_ == State::unnamed) return commit_unnamed();
#endif
    close_and_replace();
  }

 private:
  static constexpr std::size_t capacity = 256 * 1024;
  // Bits of refused_links_: the link forms this file system refused.
  static constexpr unsigned empty_path_refused = 1, proc_refused = 2, both_links = 3;

  enum class State {
    none,       // no file yet
    unnamed,    // fd_ an unnamed file in the final name's folder
    temporary,  // fd_ (or, once closed, temp_name_) a registered named temporary
    committed,  // in place under name_; nothing of it to remove
  };

  // Beside the final name, so the closing rename stays within one folder.
  void create_named_temporary() {
    if (input_) refuse_same_file(name_, *input_);
    refuse_protected(name_);
    take_temporary_name([this](const std::string& name) {
      // Readable too: a data file is read back for its quick-look panel.
      fd_ = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | binary_flag, 0666);
      return fd_ >= 0;
    });
  }

  // A free temporary name beside the final one, taken by `take`, which says
  // whether it got the name (errno says why not); then registered.
  template <typename Take>
  void take_temporary_name(const Take& take) {
    bool short_form = false;
#ifdef _WIN32
    const auto short_needed = short_temporary(name_);  // before anything is created
    if (!short_needed) no_temporary("create", path_too_long);
    short_form = *short_needed;
#endif
    for (int attempt = 0;; ++attempt) {
      temp_name_ = temporary_name(name_, short_form, attempt);
      if (take(temp_name_)) break;
      if (errno == ENAMETOOLONG && !short_form) {
        // Only the temporary's name may be too long; a final name that is
        // would fail only at the closing rename, after all the writing.
        if (!name_fits(name_)) no_temporary("create", std::strerror(ENAMETOOLONG));
        short_form = true;
        attempt = -1;
        continue;
      }
      if (errno != EEXIST || attempt == last_attempt) no_temporary("create", std::strerror(errno));
    }
    register_named();
  }

  // A registry that has been emptied by an interruption removes the file at
  // once, and the file stays in its state before.
  void register_named() {
    temp_token_ = register_temporary(temp_name_);
    state_ = State::temporary;
  }

  [[noreturn]] void no_temporary(const char* what, const std::string& reason) { fail(what, name_, reason); }

  void close_and_replace() {
    const int fd = fd_;
    fd_ = -1;
    if (close_file(fd) != 0) fail("close", name_, std::strerror(errno));
    if (const std::string reason = replace_file(temp_name_, name_); !reason.empty()) fail("replace", name_, reason);
    state_ = State::committed;
    forget_temporary(temp_token_);
  }

#if CHANSPLIT_UNNAMED_FILES
  static bool no_unnamed_files(int error) {
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL || error == ENOENT;
  }

  void commit_unnamed() {
    if (link_as(name_)) {
      const int fd = fd_;
      fd_ = -1;
      if (close_file(fd) != 0) {  // the name is new and ours: take it back
        const int error = errno;
        remove_file(name_);
        fail("close", name_, std::strerror(error));
      }
      state_ = State::committed;
      return;
    }
    if (errno == EEXIST) {
      // Only now is a file there to be asked about; refused, the unnamed
      // file goes with its descriptor.
      if (input_) refuse_same_file(name_, *input_);
      refuse_protected(name_);
      link_named_temporary();
    } else if (no_unnamed_files(errno) && (refused_links_.load() & both_links) == both_links) {
      copy_to_named_temporary();
    } else {
      fail("create", name_, std::strerror(errno));
    }
    close_and_replace();
  }

  // Gives the unnamed file the name `target`: by AT_EMPTY_PATH (Linux 6.10
  // allows it for a file the process opened itself; before, only with
  // CAP_DAC_READ_SEARCH), else through /proc/self/fd. A form refused once
  // is not tried again by this file system.
  bool link_as(const std::string& target) {
    if (naming_ == OutputNaming::link_refused) refused_links_.fetch_or(both_links);
    [[maybe_unused]] const unsigned refused = refused_links_.load();
#if CHANSPLIT_EMPTY_PATH_LINK
    if (naming_ != OutputNaming::link_proc_fd && !(refused & empty_path_refused)) {
      if (::linkat(fd_, "", AT_FDCWD, target.c_str(), AT_EMPTY_PATH) == 0) return true;
      if (errno != ENOENT || naming_ == OutputNaming::link_empty_path) return false;
    }
#endif
#if CHANSPLIT_PROC_FD_LINK
    if (naming_ != OutputNaming::link_empty_path && !(refused & proc_refused)) {
      const std::string path = "/proc/self/fd/" + std::to_string(fd_);
      if (::linkat(AT_FDCWD, path.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        if (naming_ != OutputNaming::link_proc_fd) refused_links_.fetch_or(empty_path_refused);
        return true;
      }
      if (errno != ENOENT) return false;
    }
#endif
    // Neither form: a folder that went away, or no way to link here at all.
    const std::string folder = folder_of(name_);
    if (naming_ == OutputNaming::automatic && ::access(folder.empty() ? "." : folder.c_str(), F_OK) == 0)
      refused_links_.fetch_or(both_links);
    errno = ENOENT;
    return false;
  }

  void link_named_temporary() {
    take_temporary_name([this](const std::string& name) { return link_as(name); });
  }

  // The whole file could not be linked anywhere: copied to a named
  // temporary, which then takes the named temporary's way.
  void copy_to_named_temporary() {
    const int unnamed = fd_;
    fd_ = -1;
    try {
      create_named_temporary();
      for (off_t at = 0;;) {
        const ssize_t got = ::pread(unnamed, buffer_.get(), capacity, at);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) fail("read back", name_, std::strerror(errno));
        if (got == 0) break;
        write_all(fd_, buffer_.get(), static_cast<std::size_t>(got));
        at += got;
      }
    } catch (...) {
      close_file(unnamed);
      throw;
    }
    close_file(unnamed);
  }
#endif

  void flush() {
    write_all(fd_, buffer_.get(), used_);
    on_disk_ += static_cast<long long>(used_);
    used_ = 0;
  }

  void write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
      throw_if_interrupted();
      const long put = write_some(fd, data, size);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) fail("write", name_, put < 0 ? std::strerror(errno) : "nothing was written");
      data += put;
      size -= static_cast<std::size_t>(put);
    }
  }

  std::string name_;
  [[maybe_unused]] OutputNaming naming_;
  [[maybe_unused]] std::atomic<unsigned>& refused_links_;
  const ByteSource* input_;  // the file the name must not lead to, if any
  State state_ = State::none;
  std::string temp_name_;  // the named temporary, in state `temporary`
  std::size_t temp_token_ = 0;
  int fd_ = -1;
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
  long long on_disk_ = 0;  // bytes written to the descriptor; the buffer's follow them
};
// An existing stream (a device, a named pipe, a pipe) written in place: it
// cannot be replaced, and a rename over it would put a file where a device
// or a pipe was.
class StreamOutput final : public OutputFile {
 public:
  StreamOutput(int fd, std::string name) : fd_(fd), name_(std::move(name)) {
    buffer_ = std::make_unique_for_overwrite<char[]>(capacity);
  }
  ~StreamOutput() override {
    if (fd_ >= 0) close_file(fd_);
  }
  StreamOutput(const StreamOutput&) = delete;
  StreamOutput& operator=(const StreamOutput&) = delete;

  void write(std::string_view bytes) override {
    if (used_ + bytes.size() > capacity) flush();
    if (bytes.size() >= capacity / 2) return write_all(bytes.data(), bytes.size());
    std::memcpy(buffer_.get() + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
  }
  char* reserve(std::size_t size) override {
    if (used_ + size > capacity) flush();
    return buffer_.get() + used_;
  }
  void wrote(std::size_t size) override { used_ += size; }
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
  static constexpr std::size_t capacity = 2 * max_reserve;

  void flush() {
    write_all(buffer_.get(), used_);
    used_ = 0;
  }
  void write_all(const char* data, std::size_t size) {
    while (size > 0) {
      throw_if_interrupted();
      const long put = write_some(fd_, data, size);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) fail("write", name_, put < 0 ? std::strerror(errno) : "nothing was written");
      data += put;
      size -= static_cast<std::size_t>(put);
    }
  }

  int fd_;
  std::string name_;
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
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
#ifdef _WIN32
  fd = _open(name.c_str(), O_WRONLY | binary_flag);
#else
  while ((fd = ::open(name.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC)) < 0 && errno == EINTR) throw_if_interrupted();
#endif
  if (fd < 0) fail("open", name, std::strerror(errno));
  return std::make_unique<StreamOutput>(fd, name);
}

std::unique_ptr<OutputFile> DiskFileSystem::create_output(const std::string& name) {
  return std::make_unique<DiskOutput>(name, naming_, refused_links_);
}

std::unique_ptr<OutputFile> DiskFileSystem::create_output_for(const std::string& name, const ByteSource& input) {
  return std::make_unique<DiskOutput>(name, naming_, refused_links_, &input);
}

bool DiskFileSystem::ignores_case(const std::string& folder) { return probe_ignores_case(folder); }

void DiskFileSystem::check_output(const std::string& name) {
#ifdef _WIN32
  if (!short_temporary(name)) fail("create", name, path_too_long);  // as the conversion refuses it
#endif
  refuse_protected(name);
  // Replacing a file takes a new name in its folder too.
  const std::string folder = folder_of(name);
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
