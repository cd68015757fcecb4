// Which paths of one call name one folder, or one file, as the file system
// tells them apart: folders by identity (a bind mount or a link is the
// folder it shows), names by the case rule of their folder (an exFAT card
// ignores case, and exfat-fuse gives each spelling its own inode).
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "io/files.hpp"

namespace chansplit {

class PathIdentities {
 public:
  // `files` is asked whether a folder's names ignore case, and only where
  // two folders or names differ in case alone.
  explicit PathIdentities(FileSystem& files) : files_(files) {}

  // A number shared by every spelling of one folder (empty for the current
  // one, or ending in a separator). A folder not there yet is told by its
  // path once resolved.
  std::size_t folder(const std::string& folder);
  // Whether `first` and `second`, names in the folder numbered `folder`,
  // name one file there.
  bool same_name(std::size_t folder, const std::string& first, const std::string& second);
  // Whether two paths lead to one file: the same file, or names that match
  // in one folder. A path that is not there is compared by its name.
  bool same_file(const std::string& first, const std::string& second);

 private:
  struct Folder {
    std::string path;  // as first given
    std::optional<FolderIdentity> identity;
    std::optional<bool> ignores_case;  // once asked
  };
  bool ignores_case(std::size_t folder);

  FileSystem& files_;
  std::vector<Folder> folders_;
  std::map<std::string, std::size_t> by_path_;                                               // as given
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::size_t> by_number_;                 // device and inode
  std::map<std::pair<std::uint64_t, std::string>, std::vector<std::size_t>> by_lower_path_;  // device, real path
  std::map<std::string, std::size_t> missing_;  // resolved path of a folder not there
};

}  // namespace chansplit
