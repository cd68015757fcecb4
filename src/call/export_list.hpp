// The list of exports a call converts: each argument's export, the same
// export given twice taken once, and the exports whose files could meet
// grouped.
#pragma once

#include <string>
#include <vector>

#include "call/batch.hpp"
#include "io/files.hpp"
#include "io/problem.hpp"

namespace chansplit {

// The export an argument names: a path ending in ".txt" (in any case) is the
// export itself, any other is a base name and its export is base + ".txt".
// The files land beside the export.
BatchExport export_for(const std::string& argument);

// The same export given twice (the same file), under whatever spelling of
// its path or through whichever folder argument, is converted once, where it
// first appears and into the place that gives it; each later one gets a
// problem in `said`, which does not make the run fail. `output_folder` is where the files
// go (empty for beside each export, else ending in a separator). Exports
// whose files could meet are grouped (BatchExport::group). With `files`, a
// base name whose BASE.txt is not there finds its export in another case.
// Folders are compared as folders (a bind mount or another spelling on a
// card is the folder it shows), and names as their folder compares them,
// which `files` is asked (the real disk when none is given). `below` gives,
// for each argument, the folders between its folder argument and it, which
// the output folder keeps (ExportArguments::below). A later export whose
// files would be an earlier one's is only read and checked; the way out it
// is told leaves out -r where the call has it (`recursive`).
std::vector<BatchExport> distinct_exports(const std::vector<std::string>& arguments,
                                          const std::string& output_folder = {}, std::vector<Problem>* said = nullptr,
                                          FileSystem* files = nullptr, const std::vector<std::string>& below = {},
                                          bool recursive = false);

// The folder an export's files are written into.
const std::string& files_folder(const BatchExport& item);

}  // namespace chansplit
