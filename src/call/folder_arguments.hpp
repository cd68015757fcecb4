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
  // For each export, the folders between its folder argument and it
  // ("card1/" for camp/card1/0001.TXT found through camp/), ending in a
  // separator; empty for an argument that is no folder, and for an export
  // directly in its folder argument. An output folder keeps that tree.
  std::vector<std::string> below;
  std::vector<Problem> problems;  // about the call: a folder without exports, a missing folder
  std::string usage_error;        // set when an argument is ambiguous; nothing else then holds
};

// A folder's exports are the names ending in ".txt" in any case that are
// regular files once links are followed; any other such name but a folder's
// (a named pipe, a device) is said and not opened. `recursive` descends into
// subfolders, but not through links to folders. An argument ending in a
// separator always means a folder; one that names a folder while NAME.txt
// exists too is a usage error.
ExportArguments export_arguments(const std::vector<std::string>& arguments, FileSystem& files, bool recursive);

}  // namespace chansplit
