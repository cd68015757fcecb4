// Arguments that name folders: each stands for the exports directly in it
// (or, recursively, below it), in byte order of their names.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "io/files.hpp"
#include "io/problem.hpp"

namespace chansplit {

// Windows: what is said of a name the ANSI code page cannot hold exactly, as
// a folder lists it or an argument gives it; it is not converted.
inline constexpr std::string_view unwritable_name_said =
    "its name cannot be written in this system's code page, which the parameter files use";

struct ExportArguments {
  std::vector<std::string> exports;  // every argument that is no folder, and the exports of those that are
  std::vector<Problem> problems;     // about the call: a folder without exports, a missing folder
  std::string usage_error;           // set when an argument is ambiguous; nothing else then holds
};

// A folder's exports are the names ending in ".txt" in any case that are
// regular files once links are followed. `recursive` descends into
// subfolders, but not through links to folders. An argument ending in a
// separator always means a folder; one that names a folder while NAME.txt
// exists too is a usage error.
ExportArguments export_arguments(const std::vector<std::string>& arguments, FileSystem& files, bool recursive);

}  // namespace chansplit
