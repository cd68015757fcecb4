// Runs a whole conversion in memory: the export under "site.txt", the answers
// "site" and "" at the two prompts.
#pragma once

#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "call/command_line.hpp"
#include "call/dialogue.hpp"
#include "conversion/run_conversion.hpp"
#include "support/memory_files.hpp"

namespace chansplit::testing {

// A file's content with the platform's line ends shown as "\n", so that
// expectations read the same everywhere. A line feed that is not part of the
// platform's line end shows as "[bare LF]", so a wrong line end still fails.
inline std::string with_lf(const std::string& text) {
  if (line_end == "\n") return text;
  std::string shown;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, line_end.size(), line_end) == 0) {
      shown += '\n';
      i += line_end.size() - 1;
    } else {
      shown += text[i] == '\n' ? std::string("[bare LF]") : std::string(1, text[i]);
    }
  }
  return shown;
}

// The other way: "\n" written as `end`, by default the platform's line end,
// as a run writes it.
inline std::string with_line_ends(const std::string& text, std::string_view end = line_end) {
  std::string written;
  for (const char c : text) written += c == '\n' ? std::string(end) : std::string(1, c);
  return written;
}

struct Run {
  MemoryFileSystem fs;
  std::map<std::string, std::string> files;  // committed outputs, as with_lf shows them
  std::string transcript;
  std::string errors;
  std::vector<Problem> problems;
  int status = -1;
};

// The run's outputs (every file but the export) and what the console got.
inline Run finished(Run run, const ScriptedConsole& console, const std::string& export_name) {
  for (const auto& [name, content] : run.fs.files)
    if (name != export_name) run.files[name] = with_lf(content);
  run.transcript = console.transcript;
  run.errors = console.errors;
  run.problems = console.problems;
  return run;
}

inline Run run_export(const std::string& export_text, MemoryFileSystem fs = {},
                      std::deque<std::string> answers = {"site", ""}) {
  Run run{.fs = std::move(fs)};
  run.fs.files["site.txt"] = export_text;
  ScriptedConsole console(std::move(answers));
  run.status = run_dialogue(console, run.fs);
  return finished(std::move(run), console, "site.txt");
}

// One export converted without the dialogue, as the command line does: the
// export under "site.txt", the job's base name "site" unless it says otherwise.
inline Run run_job(const std::string& export_text, ExportJob job, MemoryFileSystem fs = {}) {
  if (job.base.empty()) job.base = "site";
  Run run{.fs = std::move(fs)};
  run.fs.files[job.folder + job.base + ".txt"] = export_text;
  ScriptedConsole console;
  run.status = convert_export(console, run.fs, job);
  return finished(std::move(run), console, job.folder + job.base + ".txt");
}

// A command line run on the real disk, with nobody at the console.
struct Call {
  int status = -1;
  std::string out;
  std::string err;
};

inline Call call_on_disk(const std::vector<std::string>& arguments) {
  DiskFileSystem disk;
  ScriptedConsole console;
  Call result;
  result.status = run_command_line(arguments, console, disk, {});
  result.out = console.transcript;
  result.err = console.errors;
  return result;
}

}  // namespace chansplit::testing
