// The command line's options: one table of them (the parser), from which
// the help, the check of each argument against the options and the list of
// their names all come.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace chansplit {

inline constexpr std::string_view usage_line = "Usage: chansplit [OPTIONS] EXPORT...";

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

// Whether the report goes into a file (not standard output, not nowhere).
inline bool report_to_file(const Options& options) { return !options.report.empty() && options.report != "-"; }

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
// Every option's names as typed ("-q", "--quiet"), from the parser's table:
// what --help lists, and what the man page and the README must describe.
std::vector<std::string> option_names();

}  // namespace chansplit
