#include "call/folder_arguments.hpp"

#include <algorithm>
#include <string>
#include <string_view>

#include "io/paths.hpp"
#include "io/text.hpp"

namespace chansplit {
namespace {

// The exports in `folder` (ending in a separator), and below it when
// `recursive`, as paths relative to it. A name ending in .txt whose kind
// cannot be told is taken as an export, so that opening it says why it is
// not converted; a subfolder that cannot be listed is said, and the rest is
// still gathered.
void gather(FileSystem& files, const std::string& folder, const std::string& inside, bool recursive,
            std::vector<std::string>& found, std::vector<Problem>& problems) {
  for (const FolderEntry& entry : files.list_folder(folder + inside)) {
    if (entry.unwritable_name) {
      const bool is_subfolder = recursive && entry.is_folder && !entry.is_link;
      if (is_subfolder || (entry.is_file && ends_in_txt(entry.name))) {
        const std::string path = folder + inside + entry.name + (is_subfolder ? "/" : "");
        problems.push_back(placed(ProblemKind::skipped, at(path), "",
                                  std::string(unwritable_name_said) +
                                      (is_subfolder ? "; its exports are not converted" : "; it is not converted")));
      }
      continue;
    }
    if ((entry.is_file || entry.kind_unknown) && ends_in_txt(entry.name)) {
      found.push_back(inside + entry.name);
    } else if (!entry.is_folder && ends_in_txt(entry.name)) {
      // A named pipe, a device or a socket: not opened, as a pipe nobody
      // writes to would hold the call.
      const std::string path = folder + inside + entry.name;
      problems.push_back({ProblemKind::skipped, at(path), "", path + ": not a regular file; it is not converted"});
    } else if (recursive && entry.kind_unknown && !entry.is_link) {
      // Neither a link nor anything the system will describe: it may be a
      // subfolder, whose exports would be passed over without a word.
      const std::string path = folder + inside + entry.name;
      problems.push_back(placed(
          ProblemKind::skipped, at(path), "",
          "what it is cannot be told: " + entry.unknown_why + "; if it is a folder, its exports are not converted"));
    } else if (recursive && entry.is_folder && !entry.is_link) {
      const std::string subfolder = inside + entry.name + "/";
      try {
        gather(files, folder, subfolder, recursive, found, problems);
      } catch (const FolderError& error) {  // one below it is caught there
        problems.push_back(placed(ProblemKind::skipped, at(folder + subfolder), "",
                                  "cannot be listed: " + error.reason() + "; its exports are not converted"));
      }
    }
  }
}

}  // namespace

ExportArguments export_arguments(const std::vector<std::string>& arguments, FileSystem& files, bool recursive) {
  ExportArguments result;
  for (const std::string& argument : arguments) {
    const bool says_folder = !argument.empty() && is_separator(argument.back());
    const bool is_folder = files.path_kind(argument) == PathKind::folder;
    if (!says_folder && !is_folder) {
      result.exports.push_back(argument);
      result.below.emplace_back();
      continue;
    }
    if (!says_folder && files.path_kind(argument + ".txt") != PathKind::missing) {
      result.usage_error = "\"" + argument + "\" is a folder, and " + argument + ".txt exists as well: give " +
                           argument + "/ for the folder or " + argument + ".txt for the export";
      return result;
    }
    if (!is_folder) {
      result.problems.push_back(placed(ProblemKind::skipped, at(argument), "", "no such folder"));
      continue;
    }
    const std::string folder = says_folder ? argument : argument + "/";
    std::vector<std::string> found;
    std::vector<Problem> skipped;  // subfolders that cannot be listed, names that cannot be written
    try {
      gather(files, folder, "", recursive, found, skipped);
      result.problems.insert(result.problems.end(), skipped.begin(), skipped.end());
    } catch (const FileError& error) {
      result.problems.push_back({ProblemKind::file, at(error.file()), "", error.what()});
      continue;
    }
    if (found.empty() && skipped.empty()) {
      result.problems.push_back(placed(ProblemKind::empty_folder, at(argument), "",
                                       "no export in this folder (no file whose name ends in .txt" +
                                           (recursive ? std::string(", in it or below it)") : std::string(")"))));
      continue;
    }
    std::sort(found.begin(), found.end());  // byte order
    for (const std::string& name : found) {
      result.exports.push_back(folder + name);
      result.below.push_back(name.substr(0, folder_length(name)));
    }
  }
  return result;
}

}  // namespace chansplit
