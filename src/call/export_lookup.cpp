#include "call/export_lookup.hpp"

#include <algorithm>
#include <vector>

#include "io/paths.hpp"
#include "io/text.hpp"

namespace chansplit {

ExportLookup export_in_any_case(FileSystem& files, const std::string& stem) {
  const std::string wanted = stem + ".txt";
  if (files.path_kind(wanted) != PathKind::missing) return {};
  const std::size_t folder_end = folder_length(stem);
  const std::string folder = stem.substr(0, folder_end);
  const std::string name = ascii_lower(std::string_view(wanted).substr(folder_end));
  std::vector<std::string> found;
  try {
    for (const FolderEntry& entry : files.list_folder(folder.empty() ? "." : folder)) {
      // The name itself is there but leads nowhere (a dangling link): opening
      // it says so, rather than another spelling being taken in its place.
      if (folder + entry.name == wanted) return {};
      if (entry.is_file && ascii_lower(entry.name) == name) found.push_back(folder + entry.name);
    }
  } catch (const FileError&) {
    return {};  // opening the export then says what is wrong
  }
  if (found.size() == 1) return {.path = found.front()};
  if (found.empty()) return {};
  std::sort(found.begin(), found.end());
  std::string listed;
  for (std::size_t i = 0; i < found.size(); ++i)
    listed += (i == 0 ? "" : i + 1 == found.size() ? " and " : ", ") + found[i];
  return {.ambiguity = wanted + " does not exist; " + listed + " differ from it only in case: give the one you mean"};
}

}  // namespace chansplit
