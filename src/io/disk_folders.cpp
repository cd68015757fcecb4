// The real file system's folders, on POSIX calls (on Windows the C runtime's,
// which take names in the user's code page as the files are opened, and the
// wide listing, whose names are converted to that code page exactly or not
// at all).
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "io/code_page.hpp"
#include "io/disk_calls.hpp"
#include "io/files.hpp"

namespace chansplit {
namespace {

using disk::fail;

#ifdef _WIN32
using Status = struct _stat64;
// The C runtime finds no folder under a name with a separator at its end,
// except for a drive's root ("C:\\").
bool get_status(std::string path, Status& status) {
  while (path.size() > 1 && is_separator(path.back()) && path[path.size() - 2] != ':') path.pop_back();
  return _stat64(path.c_str(), &status) == 0;
}
int make_folder(const std::string& path) { return _mkdir(path.c_str()); }
int remove_folder(const std::string& path) { return _rmdir(path.c_str()); }
#else
using Status = struct stat;
bool get_status(const std::string& path, Status& status) { return ::stat(path.c_str(), &status) == 0; }
int make_folder(const std::string& path) { return ::mkdir(path.c_str(), 0777); }
int remove_folder(const std::string& path) { return ::rmdir(path.c_str()); }
#endif

bool is_folder(const Status& status) { return (status.st_mode & S_IFMT) == S_IFDIR; }
bool is_file(const Status& status) { return (status.st_mode & S_IFMT) == S_IFREG; }

FolderEntry entry_in(const std::string& folder, std::string name, bool is_link) {
  FolderEntry entry{.name = std::move(name), .is_link = is_link};
  Status status{};
  if (get_status(folder + "/" + entry.name, status)) {
    entry.is_file = is_file(status);
    entry.is_folder = is_folder(status);
  } else {
    entry.kind_unknown = true;
  }
  return entry;
}

// The folder `path` is in, ending in a separator; "" for the current one.
std::string parent_of(const std::string& path) {
  std::size_t end = path.size();
  while (end > 0 && !is_separator(path[end - 1])) --end;
  return path.substr(0, end);
}

// The absolute path of a folder that exists, links resolved; "" where it cannot be had.
std::string full_path(const std::string& path) {
#ifdef _WIN32
  char* const full = _fullpath(nullptr, path.c_str(), 0);
#else
  char* const full = ::realpath(path.c_str(), nullptr);
#endif
  if (full == nullptr) return {};
  std::string text = full;
  std::free(full);
  return text;
}

// Separators at the end taken away, but for a root's ("/", "C:\\").
std::string without_separators_at_end(std::string path) {
  while (path.size() > 1 && is_separator(path.back()) && !(windows_names && path[path.size() - 2] == ':'))
    path.pop_back();
  return path;
}

// The folder above an absolute path without a separator at its end; "" above a root.
std::string up_from(const std::string& path) {
  const std::string above = without_separators_at_end(parent_of(path));
  return above == path ? std::string() : above;
}

// Whether a name is there, links not followed.
bool name_there(const std::string& path) {
#ifdef _WIN32
  Status status{};
  return get_status(path, status);
#else
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0;
#endif
}

[[noreturn]] void cannot_list(const std::string& path, const std::string& reason) {
  throw FolderError("cannot read folder " + path + ": " + reason, path, reason);
}

}  // namespace

void DiskFileSystem::make_folders(const std::string& path) {
  for (const std::string& level : folder_levels(path, windows_names)) {
    Status status{};
    if (get_status(level, status)) {
      if (!is_folder(status)) fail("create folder", level, std::strerror(ENOTDIR));
      continue;
    }
    // Another process may create it at the same moment; that is as good. A
    // name taken otherwise (a link that leads nowhere) says mkdir's reason.
    if (make_folder(level) != 0) {
      const int error = errno;
      if (!(error == EEXIST && get_status(level, status) && is_folder(status)))
        fail("create folder", level, std::strerror(error));
    }
  }
}

// As make_folders goes, without creating: a level that is no folder, a name
// there that leads nowhere (a dangling link, which mkdir finds taken), or the
// first missing level, whose folder must take new names; every level below
// that one would be new.
void DiskFileSystem::check_folders(const std::string& path) {
  for (const std::string& level : folder_levels(path, windows_names)) {
    Status status{};
    if (get_status(level, status)) {
      if (!is_folder(status)) fail("create folder", level, std::strerror(ENOTDIR));
      continue;
    }
    const int error = errno;
#ifndef _WIN32
    if (struct stat own{}; ::lstat(level.c_str(), &own) == 0) fail("create folder", level, std::strerror(EEXIST));
#endif
    if (error != ENOENT) fail("create folder", level, std::strerror(error));
    if (const std::string reason = creation_refused(parent_of(level)); !reason.empty())
      fail("create folder", level, reason);
    return;
  }
}

namespace {

// Whether the folder's names ignore case, told by the first of them with a
// letter whose other case is not listed too: found under it, they do.
// Nothing where none has a letter, or where the folder cannot be listed.
std::optional<bool> case_from_entries(FileSystem& disk, const std::string& folder) {
  std::set<std::string> names;
  try {
    for (const FolderEntry& entry : disk.list_folder(folder)) names.insert(entry.name);
  } catch (const FileError&) {
    return std::nullopt;
  }
  const std::string prefix = is_separator(folder.back()) ? folder : folder + "/";
  for (const std::string& name : names) {
    const std::string other = other_case(name);
    if (other == name || names.count(other)) continue;
    if (name_there(prefix + other)) return true;
    if (errno == ENOENT) return false;
  }
  return std::nullopt;
}

}  // namespace

std::optional<bool> DiskFileSystem::case_from_names(const std::string& folder) {
  // A folder to be made would be on the file system of the nearest one there.
  std::string existing = folder;
  Status status{};
  while (!existing.empty() && !(get_status(existing, status) && is_folder(status)))
    existing = parent_of(without_separators_at_end(existing));
  std::string at = full_path(existing.empty() ? "." : existing);
  if (at.empty() || !get_status(at, status)) return std::nullopt;
  const auto device = status.st_dev;
  for (;;) {
    if (const auto told = case_from_entries(*this, at)) return told;
    const std::string above = up_from(at);
    // Above a mount point, names are another file system's.
    if (above.empty() || !get_status(above, status) || status.st_dev != device) return std::nullopt;
    at = above;
  }
}

// rmdir removes only an empty folder, so whatever it refuses is left as it is.
void DiskFileSystem::remove_empty_folder(const std::string& path) { (void)remove_folder(path); }

OutputPlace DiskFileSystem::output_place(const std::string& name) {
  using Kind = OutputPlace::Kind;
  Status status{};
  if (!get_status(name, status)) {
#ifndef _WIN32
    struct stat own {};
    if (::lstat(name.c_str(), &own) == 0 && S_ISLNK(own.st_mode)) return {Kind::dangling_link, name};
#endif
    return {Kind::absent, name};
  }
  if (is_folder(status)) return {Kind::folder, name};
#ifdef _WIN32
  if ((status.st_mode & S_IFMT) == S_IFCHR) return {Kind::stream, name};  // NUL, CON
  return {Kind::file, name};
#else
  if (S_ISCHR(status.st_mode) || S_ISFIFO(status.st_mode)) return {Kind::stream, name};
  if (S_ISSOCK(status.st_mode)) return {Kind::socket, name};
  if (S_ISBLK(status.st_mode)) return {Kind::block_device, name};
  struct stat own {};
  if (::lstat(name.c_str(), &own) != 0 || !S_ISLNK(own.st_mode)) return {Kind::file, name};
  // Replaced in the target's own folder, so the link still leads to it.
  char* const real = ::realpath(name.c_str(), nullptr);
  if (real == nullptr) return {Kind::dangling_link, name};
  OutputPlace place{Kind::file, real};
  std::free(real);
  return place;
#endif
}

PathKind DiskFileSystem::path_kind(const std::string& path) {
  Status status{};
  if (!get_status(path, status)) return PathKind::missing;
  return is_folder(status) ? PathKind::folder : is_file(status) ? PathKind::file : PathKind::other;
}

std::vector<FolderEntry> DiskFileSystem::list_folder(const std::string& path) {
  std::vector<FolderEntry> entries;
#ifdef _WIN32
  // The ANSI listing would give a name its code page cannot hold as a
  // look-alike ("Ω.txt" as "O.txt"), which may be another file.
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW((wide_text(path) + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) cannot_list(path, "system error " + std::to_string(GetLastError()));
  const std::unique_ptr<void, decltype(&FindClose)> closing(search, &FindClose);
  do {
    const std::wstring_view wide_name = found.cFileName;
    if (wide_name == L"." || wide_name == L"..") continue;
    const bool is_link = (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    AnsiText name = ansi_text(found.cFileName);
    if (name.exact) {
      entries.push_back(entry_in(path, std::move(name.text), is_link));
      continue;
    }
    // Its kind as listed: no call could look it up under this name.
    const bool is_folder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    entries.push_back({.name = std::move(name.text),
                       .is_file = !is_folder,
                       .is_folder = is_folder,
                       .is_link = is_link,
                       .unwritable_name = true});
  } while (FindNextFileW(search, &found));
  // A listing that breaks off is not the end of the folder: the exports
  // after it would be skipped without a word.
  if (GetLastError() != ERROR_NO_MORE_FILES) cannot_list(path, "system error " + std::to_string(GetLastError()));
#else
  DIR* const folder = ::opendir(path.c_str());
  if (folder == nullptr) cannot_list(path, std::strerror(errno));
  struct Closing {
    void operator()(DIR* open) const { ::closedir(open); }
  };
  const std::unique_ptr<DIR, Closing> closing(folder);
  // A folder that can be read but not entered gives its names without their
  // kinds: its exports and subfolders could not be told from other names.
  if (Status own{}; !get_status(path + "/.", own)) cannot_list(path, std::strerror(errno));
  for (;;) {
    // readdir gives no entry both at the end and on an error; only errno
    // tells them apart, and a listing that breaks off would skip exports
    // without a word.
    errno = 0;
    const dirent* const found = ::readdir(folder);
    if (found == nullptr) {
      if (errno != 0) cannot_list(path, std::strerror(errno));
      break;
    }
    const std::string name = found->d_name;
    if (name == "." || name == "..") continue;
    struct stat own {};
    const bool is_link = ::lstat((path + "/" + name).c_str(), &own) == 0 && S_ISLNK(own.st_mode);
    entries.push_back(entry_in(path, name, is_link));
  }
#endif
  return entries;
}

}  // namespace chansplit
