// Folders: the levels of a path that `mkdir -p` would create, and the files
// directly in a folder, as the platform lists them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "io/paths.hpp"

namespace chansplit {

// The folders of `path`, outermost first, each as a path to create in turn:
// "a/b/c" gives "a", "a/b", "a/b/c". A root is no level: "/" on POSIX; with
// `windows_names`, a drive ("C:", "C:\") or a share ("\\server\share"), and
// "\" is a separator as well as "/".
std::vector<std::string> folder_levels(std::string_view path, bool windows_names);

// One name in a folder, with what it is once links are followed.
struct FolderEntry {
  std::string name;
  bool is_file = false;          // a regular file, after links are followed
  bool is_folder = false;        // a folder, after links are followed
  bool is_link = false;          // the name itself is a symbolic link
  bool kind_unknown = false;     // what it leads to cannot be told: a dangling or looping link, a failed stat
  std::string unknown_why = {};  // where kind_unknown: the system's reason
  // Windows: the ANSI code page, in which names are opened, cannot hold the
  // name exactly; `name` has "?" for what it cannot, and opens nothing.
  bool unwritable_name = false;
};

}  // namespace chansplit
