// The real file system's folders, on POSIX calls (the C runtime's and the
// ANSI Win32 calls on Windows, which take names in the user's code page as
// the files are opened: std::filesystem's wide names would not match).
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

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
  while (path.size() > 1 && (path.back() == '/' || path.back() == '\\') && path[path.size() - 2] != ':')
    path.pop_back();
  return _stat64(path.c_str(), &status) == 0;
}
int make_folder(const std::string& path) { return _mkdir(path.c_str()); }
#else
using Status = struct stat;
bool get_status(const std::string& path, Status& status) { return ::stat(path.c_str(), &status) == 0; }
int make_folder(const std::string& path) { return ::mkdir(path.c_str(), 0777); }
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
    // Another process may create it at the same moment; that is as good.
    if (make_folder(level) != 0 && !(errno == EEXIST && get_status(level, status) && is_folder(status)))
      fail("create folder", level, std::strerror(errno));
  }
}

PathKind DiskFileSystem::path_kind(const std::string& path) {
  Status status{};
  if (!get_status(path, status)) return PathKind::missing;
  return is_folder(status) ? PathKind::folder : is_file(status) ? PathKind::file : PathKind::other;
}

std::vector<FolderEntry> DiskFileSystem::list_folder(const std::string& path) {
  std::vector<FolderEntry> entries;
#ifdef _WIN32
  WIN32_FIND_DATAA found;
  const HANDLE search = FindFirstFileA((path + "\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) cannot_list(path, "system error " + std::to_string(GetLastError()));
  const std::unique_ptr<void, decltype(&FindClose)> closing(search, &FindClose);
  do {
    const std::string name = found.cFileName;
    if (name == "." || name == "..") continue;
    entries.push_back(entry_in(path, name, (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0));
  } while (FindNextFileA(search, &found));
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
