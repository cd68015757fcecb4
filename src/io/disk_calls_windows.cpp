// The platform's calls of the real file system on Windows: the C runtime's
// _open family, which takes names in the user's code page as typed, and
// Win32 where the runtime has no call.
#include "io/disk_calls.hpp"

#ifdef _WIN32
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "io/code_page.hpp"

namespace chansplit::disk {
namespace {

std::string system_reason(DWORD code) {
  char text[256] = {};
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text, sizeof text,
                 nullptr);
  std::string reason = text;
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == '.')) reason.pop_back();
  return reason.empty() ? "system error " + std::to_string(code) : reason;
}

std::optional<FileIdentity> identity_of(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info;
  if (handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(handle, &info)) return std::nullopt;
  return FileIdentity{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
}

// One call takes at most 1 GiB.
unsigned at_most_a_call(std::size_t size) { return static_cast<unsigned>(size > (1u << 30) ? (1u << 30) : size); }

OVERLAPPED at_offset(long long offset) {
  OVERLAPPED where = {};
  where.Offset = static_cast<DWORD>(offset);
  where.OffsetHigh = static_cast<DWORD>(static_cast<unsigned long long>(offset) >> 32);
  return where;
}

HANDLE handle_of(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

}  // namespace

int current_process() { return _getpid(); }
long write_some(int fd, const char* data, std::size_t size) { return _write(fd, data, at_most_a_call(size)); }
long read_some(int fd, char* data, std::size_t size) { return _read(fd, data, at_most_a_call(size)); }
int close_file(int fd) { return _close(fd); }
int remove_file(const std::string& name) { return _unlink(name.c_str()); }
bool exists(const std::string& name) { return _access(name.c_str(), 0) == 0; }
bool writable(const std::string& name) { return _access(name.c_str(), 2) == 0; }

// Reads and writes at an offset, through the handle beneath the descriptor:
// the C runtime has no pread or pwrite. Such a call moves the handle's file
// position, which the caller puts back (`at_end`).
long write_some_at(int fd, const char* data, std::size_t size, long long offset) {
  OVERLAPPED where = at_offset(offset);
  DWORD put = 0;
  if (WriteFile(handle_of(fd), data, at_most_a_call(size), &put, &where)) return static_cast<long>(put);
  errno = EIO;
  return -1;
}
long read_some_at(int fd, char* data, std::size_t size, long long offset) {
  OVERLAPPED where = at_offset(offset);
  DWORD got = 0;
  if (ReadFile(handle_of(fd), data, at_most_a_call(size), &got, &where)) return static_cast<long>(got);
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
  char* const full = _fullpath(nullptr, name.c_str(), 0);
  if (full == nullptr) return std::nullopt;
  std::string text = full;
  std::free(full);
  return text;
}
std::uint64_t device_of(const FileIdentity& identity) { return identity.volume; }

bool path_fits(const std::string& name) {
  const std::wstring wide = wide_text(name);
  const DWORD needed = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);  // with the zero
  return needed == 0 || needed <= MAX_PATH;
}
std::uint64_t number_of(const FileIdentity& identity) {
  return (static_cast<std::uint64_t>(identity.index_high) << 32) | identity.index_low;
}

long longest_name(const std::string&) { return 255; }

// The C runtime finds no folder under a name with a separator at its end,
// except for a drive's root ("C:\\").
bool get_status(const std::string& path, Status& status) {
  std::string trimmed = path;
  while (trimmed.size() > 1 && is_separator(trimmed.back()) && trimmed[trimmed.size() - 2] != ':') trimmed.pop_back();
  return _stat64(trimmed.c_str(), &status) == 0;
}
int make_folder(const std::string& path) { return _mkdir(path.c_str()); }
int remove_folder(const std::string& path) { return _rmdir(path.c_str()); }

// The C runtime looks through links: a name is there where its status is.
bool name_there(const std::string& path) {
  Status status{};
  return get_status(path, status);
}

}  // namespace chansplit::disk
#endif
