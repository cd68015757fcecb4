// The real file system's folders: what is alike on every platform here, the
// listing and the kind of an output's place in disk_folders_posix.cpp and
// disk_folders_windows.cpp, the calls beneath in disk_calls_*.cpp (the C
// runtime's on Windows, which take names in the user's code page as the
// files are opened).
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

using namespace disk;

// The folder `path` is in, ending in a separator; "" for the current one.
std::string parent_of(const std::string& path) {
  std::size_t end = path.size();
  while (end > 0 && !is_separator(path[end - 1])) --end;
  return path.substr(0, end);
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
    if (name_there(level)) fail("create folder", level, std::strerror(EEXIST));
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
  std::string at = real_path_of(existing.empty() ? "." : existing).value_or("");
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
  if (!get_status(name, status)) return {dangling_link(name) ? Kind::dangling_link : Kind::absent, name};
  if (is_folder(status)) return {Kind::folder, name};
  if (is_file(status) && standard_descriptor_of(name) >= 0) return {Kind::stream, name};
  return place_of_other(name, status);
}

PathKind DiskFileSystem::path_kind(const std::string& path) {
  Status status{};
  if (!get_status(path, status)) return PathKind::missing;
  return is_folder(status) ? PathKind::folder : is_file(status) ? PathKind::file : PathKind::other;
}

}  // namespace chansplit
