// The call: `chansplit [options] EXPORT...` converted, its options parsed
// (call/options.hpp), its exports listed (call/export_list.hpp), its report
// and output folders made ready; without arguments, the dialogue.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "call/batch.hpp"
#include "call/export_list.hpp"
#include "call/options.hpp"
#include "io/console.hpp"
#include "io/files.hpp"

namespace chansplit {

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
