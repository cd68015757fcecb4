/*
 * Works on the text of paths alone; the file system is never asked.
 */
#include "io/paths.hpp"

namespace chansplit {

std::size_t folder_length(std::string_view path) {
  // Searched from the back, so the last separator decides: "a/b/c" gives 4.
  for (std::size_t end = path.size(); end > 0; --end)
    if (is_separator(path[end - 1]) || (windows_names && path[end - 1] == ':')) return end;
  return 0;
}

std::string other_case(std::string name) {
  for (char& c : name)
    c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  return name;
}

}  // namespace chansplit
