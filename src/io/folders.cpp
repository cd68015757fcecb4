#include "io/folders.hpp"

namespace chansplit {

std::vector<std::string> folder_levels(std::string_view path, bool windows_names) {
  const auto separator = [&](char c) { return is_separator(c, windows_names); };
  std::size_t start = 0;  // where the first level that can be created begins
  if (windows_names && path.size() >= 2 && separator(path[0]) && separator(path[1])) {
    // \\server\share is one root: skip the server's name and the share's.
    start = 2;
    for (int part = 0; part < 2; ++part) {
      while (start < path.size() && !separator(path[start])) ++start;
      if (start < path.size()) ++start;
    }
  } else if (windows_names && path.size() >= 2 && path[1] == ':') {
    start = 2;  // the drive
  }
  std::vector<std::string> levels;
  for (std::size_t i = start; i <= path.size(); ++i) {
    if (i < path.size() && !separator(path[i])) continue;
    // A level ends here, unless nothing but separators lies between it and the last.
    if (i > start && !separator(path[i - 1])) levels.emplace_back(path.substr(0, i));
  }
  return levels;
}

}  // namespace chansplit
