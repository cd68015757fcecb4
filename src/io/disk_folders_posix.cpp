// The real file system's folders on POSIX.
#include "io/disk_calls.hpp"

#ifndef _WIN32
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace chansplit {

using namespace disk;

namespace disk {

bool dangling_link(const std::string& name) {
  struct stat own {};
  return ::lstat(name.c_str(), &own) == 0 && S_ISLNK(own.st_mode);
}

OutputPlace place_of_other(const std::string& name, const Status& status) {
  using Kind = OutputPlace::Kind;
  if (S_ISCHR(status.st_mode) || S_ISFIFO(status.st_mode)) return {Kind::stream, name};
  if (S_ISSOCK(status.st_mode)) return {Kind::socket, name};
  if (S_ISBLK(status.st_mode)) return {Kind::block_device, name};
  struct stat own {};
  if (::lstat(name.c_str(), &own) != 0 || !S_ISLNK(own.st_mode)) return {Kind::file, name};
  // Replaced in the target's own folder, so the link still leads to it.
  const auto real = real_path_of(name);
  if (!real) return {Kind::dangling_link, name};
  return {Kind::file, *real};
}

}  // namespace disk

std::vector<FolderEntry> DiskFileSystem::list_folder(const std::string& path) {
  std::vector<FolderEntry> entries;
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
    FolderEntry entry = entry_in(path, name, is_link);
    // A folder whose path is too long to look at (or that a failing disk
    // will not describe) is still a folder by its listing: listing it then
    // says why its exports are not converted.
    if (entry.kind_unknown && !is_link && found->d_type == DT_DIR) {
      entry.kind_unknown = false;
      entry.is_folder = true;
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace chansplit
#endif
