// The real file system, on POSIX descriptors (the C runtime's _open family on
// Windows, which takes names in the user's code page as typed).
#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "io/files.hpp"
#include "io/interruption.hpp"

#ifdef _WIN32
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace chansplit {
namespace {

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

// The C runtime's rename refuses to replace an existing file on Windows.
std::string replace_file(const std::string& from, const std::string& to) {
  if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return {};
  const DWORD code = GetLastError();
  char text[256] = {};
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text, sizeof text,
                 nullptr);
  std::string reason = text;
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == '.')) reason.pop_back();
  return reason.empty() ? "system error " + std::to_string(code) : reason;
}
#else
constexpr int binary_flag = 0;
int current_process() { return static_cast<int>(getpid()); }
long write_some(int fd, const char* data, std::size_t size) { return ::write(fd, data, size); }
long read_some(int fd, char* data, std::size_t size) { return ::read(fd, data, size); }
int close_file(int fd) { return ::close(fd); }
int remove_file(const std::string& name) { return ::unlink(name.c_str()); }
bool exists(const std::string& name) { return ::access(name.c_str(), F_OK) == 0; }
bool writable(const std::string& name) { return ::access(name.c_str(), W_OK) == 0; }
std::string replace_file(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0 ? std::string{} : std::strerror(errno);
}
#endif

[[noreturn]] void fail(const char* what, const std::string& name, const std::string& reason) {
  throw FileError(std::string("cannot ") + what + " " + name + ": " + reason, name);
}

class DiskSource final : public ByteSource {
 public:
  DiskSource(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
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
      if (errno != EINTR) fail("read", name_, std::strerror(errno));
    }
  }

 private:
  int fd_;
  std::string name_;
};

class DiskOutput final : public OutputFile {
 public:
  explicit DiskOutput(std::string name) : name_(std::move(name)) {
    // The closing rename would replace a write-protected file; refuse as opening it would.
    if (exists(name_) && !writable(name_)) fail("create", name_, std::strerror(errno));
    // Beside the final name, so the closing rename stays within one folder.
    for (int attempt = 0;; ++attempt) {
      temp_name_ = name_;
      temp_name_.append(".").append(std::to_string(current_process()));
      if (attempt > 0) temp_name_.append("-").append(std::to_string(attempt));
      temp_name_.append(".tmp");
      fd_ = ::open(temp_name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | binary_flag, 0666);
      if (fd_ >= 0) break;
      if (errno != EEXIST || attempt == 100) fail("create", name_, std::strerror(errno));
    }
    buffer_ = std::make_unique_for_overwrite<char[]>(capacity);
  }

  ~DiskOutput() override {
    if (fd_ >= 0) close_file(fd_);
    if (!committed_) remove_file(temp_name_);
  }
  DiskOutput(const DiskOutput&) = delete;
  DiskOutput& operator=(const DiskOutput&) = delete;

  void write(std::string_view bytes) override {
    if (bytes.size() >= capacity / 4) {  // big chunks skip the copy, after what is buffered
      flush();
      write_all(bytes.data(), bytes.size());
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

  void commit() override {
    flush();
    const int fd = fd_;
    fd_ = -1;
    if (close_file(fd) != 0) fail("close", name_, std::strerror(errno));
    if (const std::string reason = replace_file(temp_name_, name_); !reason.empty()) fail("replace", name_, reason);
    committed_ = true;
  }

 private:
  static constexpr std::size_t capacity = 256 * 1024;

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

  std::string name_;
  std::string temp_name_;
  int fd_ = -1;
  bool committed_ = false;
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
};

}  // namespace

std::unique_ptr<ByteSource> DiskFileSystem::open_input(const std::string& name) {
  const int fd = ::open(name.c_str(), O_RDONLY | binary_flag);
  if (fd < 0) fail("open input file", name, std::strerror(errno));
  return std::make_unique<DiskSource>(fd, name);
}

std::unique_ptr<OutputFile> DiskFileSystem::create_output(const std::string& name) {
  return std::make_unique<DiskOutput>(name);
}

}  // namespace chansplit
