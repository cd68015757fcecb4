// The command line: `chansplit [options] EXPORT...`. Without arguments the
// program holds the dialogue instead.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "io/console.hpp"
#include "io/files.hpp"
#include "run/batch.hpp"

namespace chansplit {

struct Options {
  bool quiet = false;                // no transcript, only problems
  bool plot = false;                 // also draw BASE.svg
  int jobs = 0;                      // workers; 0 for one per core
  bool recursive = false;            // folders: their subfolders too
  bool check = false;                // read and report, write nothing
  std::string output_dir;            // where every output goes; empty for beside each export
  std::string report;                // the JSON report's file, "-" for standard output; empty for none
  std::vector<std::string> exports;  // as given
};

struct ParsedCommandLine {
  enum class Action { convert, help, version, usage_error };
  Action action = Action::usage_error;
  Options options;
  std::string message;  // what is wrong, for a usage error
};

// `arguments` without the program's name.
ParsedCommandLine parse_command_line(const std::vector<std::string>& arguments);
std::string usage_text();
std::string version_text();  // "chansplit X.Y.Z"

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

// What the program's surroundings decide, so that tests can set it.
struct Surroundings {
  unsigned cores = 1;
  // The console was opened for this program alone (Windows: drag and drop,
  // double-click): ask "ok?   " once at the end, so the messages can be read.
  bool ask_before_closing = false;
  // Arguments that the ANSI code page cannot hold, as they arrived (mangled).
  std::set<std::string> unwritable;
};

// The whole program for a non-empty command line; returns the exit status
// (0 all converted, 1 otherwise, 2 for a usage error). Throws Interrupted
// after Ctrl-C or SIGTERM, once the finished exports' transcripts are out.
int run_command_line(const std::vector<std::string>& arguments, Console& console, FileSystem& files,
                     const Surroundings& surroundings);

// The program's entry: the dialogue when there are no arguments.
int run_program(const std::vector<std::string>& arguments, Console& console, FileSystem& files,
                const Surroundings& surroundings);

}  // namespace chansplit
