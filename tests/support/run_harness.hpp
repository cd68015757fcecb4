// Runs a whole conversion in memory: the export under "site.txt", the answers
// "site" and "" at the two prompts.
#pragma once

#include <deque>
#include <string>

#include "run/run_conversion.hpp"
#include "support/memory_files.hpp"

namespace chansplit::testing {

struct Run {
  MemoryFileSystem fs;
  std::string transcript;
  std::string errors;
  int status = -1;

  // The committed files besides the input.
  std::map<std::string, std::string> outputs() const {
    auto files = fs.files;
    files.erase("site.txt");
    return files;
  }
};

inline Run run_export(const std::string& export_text, MemoryFileSystem fs = {},
                      std::deque<std::string> answers = {"site", ""}) {
  Run run{.fs = std::move(fs)};
  run.fs.files["site.txt"] = export_text;
  ScriptedConsole console(std::move(answers));
  run.status = run_conversion(console, run.fs);
  run.transcript = console.transcript;
  run.errors = console.errors;
  return run;
}

}  // namespace chansplit::testing
