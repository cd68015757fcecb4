#include "call/command_line.hpp"
#include "call/dialogue.hpp"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "call/folder_arguments.hpp"
#include "call/interruption_watch.hpp"
#include "call/json_report.hpp"
#include "call/path_identities.hpp"
#include "io/interruption.hpp"
#include "io/number_text.hpp"
#include "io/paths.hpp"
#include "io/text.hpp"

namespace chansplit {
namespace {

void say_usage_error(Console& console, const std::string& message) {
  console.error(message);
  console.error(std::string(usage_line) + "  (chansplit --help tells more)");
}

// The output folder as a prefix of names: ending in a separator.
std::string folder_prefix(const std::string& folder) {
  if (folder.empty()) return folder;
  return folder_length(folder) == folder.size() ? folder : folder + "/";
}

// Why the report cannot be FILE: it would be an export of the call, or a
// file that converting one writes (BASE.par, BASE.plp, BASE.svg and the data
// files: BASE, a dot and a key of up to three characters, which only reading
// tells), compared as the export's output folder compares names. Empty when
// it can.
// `written` is the file the report replaces: the report's path, or where
// that is a link, its target.
std::string report_clash(const std::string& report, const std::string& written, const std::vector<BatchExport>& exports,
                         FileSystem& files) {
  PathIdentities places(files);
  const std::size_t folder = folder_length(written);
  const std::size_t report_folder = places.folder(written.substr(0, folder));
  const std::string report_name = written.substr(folder);
  for (const BatchExport& item : exports) {
    if (places.same_file(report, item.name) || (written != report && places.same_file(written, item.name)))
      return "the report " + report + " would replace the export " + item.name;
    if (!item.refusal.empty()) continue;
    const std::string stem = item.job.base + ".";
    if (report_name.size() <= stem.size() || report_name.size() > stem.size() + 3) continue;
    if (places.folder(files_folder(item)) == report_folder &&
        places.same_name(report_folder, report_name.substr(0, stem.size()), stem))
      return "the report " + report + " could be one of the files that converting " + item.name + " writes (" +
             files_folder(item) + report_name + ")";
  }
  return {};
}

// The report's sink: standard output, or a file written through a temporary
// and put in place when the report is whole. The file is written on the
// batch's printing thread, which must not unwind while its workers run: a
// write that fails is kept and said at the end, and one that meets a signal
// stops the writing, which the batch then notices itself.
struct ReportTarget {
  std::unique_ptr<OutputFile> file;
  std::optional<JsonReport> report;
  std::optional<FileError> failure;
  bool interrupted = false;

  void write(std::string_view text) {
    if (failure || interrupted) return;
    try {
      file->write(text);
    } catch (const FileError& error) {
      failure = error;
    } catch (const Interrupted&) {
      interrupted = true;
    }
  }
};

void finish_report(ReportTarget& target, Console& console, const std::string& name, int& status) {
  if (!target.report) return;
  target.report->finish();
  if (!target.file) {
    // On standard output the report is the call's result, as a file's is.
    if (const auto reason = console.output_failure()) {
      console.report({ProblemKind::file, {}, "", "cannot write the report to standard output: " + *reason});
      status = 1;
    }
    return;
  }
  if (target.interrupted) throw Interrupted();  // the temporary goes with the run
  try {
    if (target.failure) throw *target.failure;
    target.file->commit();
  } catch (const FileError& error) {
    console.report({ProblemKind::file, at(name), "", error.what()});
    status = 1;
  }
}

// The levels of the output folders that the call makes: removed at its
// end, deepest first, where they are still empty, so that a call that
// writes nothing there leaves no folder behind.
class MadeFolders {
 public:
  MadeFolders() = default;
  explicit MadeFolders(FileSystem& files) : files_(&files) {}
  MadeFolders(MadeFolders&& other) noexcept
      : files_(std::exchange(other.files_, nullptr)), levels_(std::move(other.levels_)) {}
  MadeFolders& operator=(MadeFolders&& other) noexcept {
    std::swap(files_, other.files_);
    std::swap(levels_, other.levels_);
    return *this;
  }
  ~MadeFolders() {
    if (!files_) return;
    for (auto level = levels_.rbegin(); level != levels_.rend(); ++level) files_->remove_empty_folder(*level);
  }
  // Before `path` is made: its levels not there yet. A folder inside
  // another is noted after it, so the later levels are the deeper ones.
  void note(const std::string& path) {
    if (!files_) return;
    for (const std::string& level : folder_levels(path, windows_names))
      if (files_->path_kind(level) == PathKind::missing) levels_.push_back(level);
  }

 private:
  FileSystem* files_ = nullptr;
  std::vector<std::string> levels_;
};

// The folders the exports' files go into, ready: each subfolder of the
// output folder that keeps a folder argument's tree made where missing, as
// mkdir -p does, for the exports that will write into it. A folder that
// cannot be made, or that takes no new names (write-protected, a read-only
// card), is said once, for all the exports whose files would go there,
// instead of one failure each; they are not opened. `output_folder` is the
// one given, made already, or empty.
std::vector<Problem> prepare_folders(std::vector<BatchExport>& exports, FileSystem& files, MadeFolders& made,
                                     const std::string& output_folder) {
  std::vector<std::string> folders;  // in the order of their first export
  std::map<std::string, std::vector<std::size_t>> members;
  for (std::size_t i = 0; i < exports.size(); ++i) {
    if (!exports[i].refusal.empty()) continue;
    const std::string& into = files_folder(exports[i]);
    auto& in_folder = members[into];
    if (in_folder.empty()) folders.push_back(into);
    in_folder.push_back(i);
  }
  std::vector<Problem> said;
  for (const std::string& folder : folders) {
    const std::vector<std::size_t>& in_folder = members[folder];
    const std::string shown = folder.empty() ? "./" : folder;
    const std::string not_converted =
        (in_folder.size() == 1 ? std::string("its export is")
                               : "its " + grouped_number(static_cast<long long>(in_folder.size())) + " exports are") +
        " not converted";
    std::string message;
    try {
      if (!output_folder.empty() && folder != output_folder) {
        made.note(folder);
        files.make_folders(folder);
      }
      if (const std::string reason = files.creation_refused(folder); !reason.empty())
        message = shown + ": cannot create files here (" + reason + "); " + not_converted +
                  (output_folder.empty() ? "; -o DIR writes the files elsewhere" : "");
    } catch (const FileError& error) {
      message = error.what() + ("; " + not_converted);
    }
    if (message.empty()) continue;
    said.push_back({ProblemKind::file, at(shown), "", message});
    for (const std::size_t i : in_folder) {
      exports[i].refusal = message;
      exports[i].refusal_kind = ProblemKind::file;
      exports[i].refusal_is_message = true;
      exports[i].refusal_said = true;
    }
  }
  return said;
}

// Why an existing report path cannot take the report: only a file, a
// character device or a pipe can. Empty when it can.
std::string unusable_report(const std::string& report, OutputPlace::Kind kind) {
  using Kind = OutputPlace::Kind;
  const char* what = kind == Kind::dangling_link  ? "a link that leads nowhere"
                     : kind == Kind::folder       ? "a folder"
                     : kind == Kind::socket       ? "a socket"
                     : kind == Kind::block_device ? "a block device"
                                                  : nullptr;
  if (!what) return {};
  return "the report " + report + " is " + what +
         ": it can be a file, a character device such as /dev/null, a named pipe, or - for standard output";
}

// Why the report path given cannot take the report; empty when it can (or
// when there is no report file).
std::string report_refusal(const Options& options, const OutputPlace& place, const std::vector<BatchExport>& exports,
                           FileSystem& files) {
  if (!report_to_file(options)) return {};
  if (std::string refusal = unusable_report(options.report, place.kind); !refusal.empty()) return refusal;
  return report_clash(options.report, place.path, exports, files);
}

// What every export takes from the options, and a name the ANSI code page
// could not hold refused.
void mark_exports(std::vector<BatchExport>& exports, const Options& options, const Surroundings& surroundings) {
  for (BatchExport& item : exports) {
    item.job.plot = options.plot;
    item.job.check = options.check;
    const std::string& argument = item.name;
    if (surroundings.unwritable.count(argument) ||
        surroundings.unwritable.count(argument.substr(0, argument.size() - 4)))
      item.refusal = std::string(unwritable_name_said) + "; it is not converted";
  }
}

// The call's files ready before any export: the report opened and the
// output folders made. A report that cannot be written makes nothing:
// where its folder is there, it is opened before any output folder is
// made. One inside an output folder to be made is opened once that is
// made, and where it cannot be, the folders made are removed again (after
// the report's temporary is gone). False where the report cannot be opened.
struct CallFiles {
  MadeFolders made;
  ReportTarget target;
  bool folder_made = true;
  std::size_t told_by_exports = 0;  // of the call's problems, those the exports' records hold too
};

bool prepare_call_files(CallFiles& call, const Options& options, const OutputPlace& report_place,
                        std::vector<BatchExport>& exports, std::vector<Problem>& call_problems, Console& console,
                        FileSystem& disk, FileSystem& files) {
  const std::string report_folder = report_place.path.substr(0, folder_length(report_place.path));
  const auto open_report = [&]() -> bool {
    try {
      // Written in a check too.
      call.target.file = report_place.kind == OutputPlace::Kind::stream ? disk.open_in_place(options.report)
                                                                        : disk.create_output(report_place.path);
      return true;
    } catch (const FileError& error) {
      console.report({ProblemKind::file, at(error.file()), "", error.what() + std::string("; nothing is converted")});
      return false;
    }
  };
  const bool report_first =
      report_to_file(options) && (report_place.kind == OutputPlace::Kind::stream ||
                                  disk.path_kind(report_folder.empty() ? "." : report_folder) == PathKind::folder);
  if (report_first && !open_report()) return false;
  const std::string output_folder = folder_prefix(options.output_dir);
  if (!output_folder.empty()) {
    if (!options.check) call.made = MadeFolders(disk);
    call.made.note(options.output_dir);
    try {
      files.make_folders(options.output_dir);
    } catch (const FileError& error) {
      call_problems.push_back({ProblemKind::file, at(error.file()), "", error.what()});
      console.report(call_problems.back());
      call.folder_made = false;
    }
  }
  if (report_to_file(options) && !report_first && !open_report()) return false;
  // What is said of exports before the batch comes last: their own records
  // hold it too, and count it.
  if (call.folder_made) {
    for (const Problem& problem : prepare_folders(exports, files, call.made, output_folder)) {
      call_problems.push_back(problem);
      console.report(problem);
      ++call.told_by_exports;
    }
  }
  return true;
}

// The exports converted, the report written as they are printed.
int convert_exports(CallFiles& call, const Options& options, const std::vector<BatchExport>& exports,
                    std::vector<Problem>& call_problems, const std::vector<Problem>& said, Console& console,
                    FileSystem& files, unsigned cores) {
  int status = call_problems.empty() ? 0 : 1;
  call_problems.insert(call_problems.begin(), said.begin(), said.end());  // listed, but no failure
  ReportTarget& target = call.target;
  if (!options.report.empty()) {
    for (const BatchExport& item : exports)
      if (!item.refusal.empty() && !item.refusal_said && call.folder_made) {
        call_problems.push_back(refusal_problem(item));
        ++call.told_by_exports;
      }
    JsonReport::Sink sink = [&console](std::string_view text) { console.write(text); };
    if (target.file) sink = [&target](std::string_view text) { target.write(text); };
    target.report.emplace(std::move(sink), call_problems, call.told_by_exports);
  }
  if (!exports.empty() && call.folder_made) {
    const unsigned jobs = options.jobs > 0 ? static_cast<unsigned>(options.jobs) : cores;
    const BatchSettings settings{.workers = jobs,
                                 .quiet = options.quiet,
                                 .transcript = options.report != "-",
                                 .report = target.report ? &*target.report : nullptr,
                                 .check = options.check};
    try {
      status = std::max(status, run_batch(console, files, exports, settings));
    } catch (const Interrupted&) {
      // The exports printed so far, and each one stopped, close the report
      // on standard output; a report file's temporary goes with the run.
      if (!target.file && target.report) target.report->finish();
      throw;
    }
  }
  finish_report(target, console, options.report, status);
  return status;
}

int convert_all(const Options& options, Console& console, FileSystem& disk, const Surroundings& surroundings) {
  CheckingFileSystem checking(disk);
  FileSystem& files = options.check ? checking : disk;
  const ExportArguments arguments = export_arguments(options.exports, files, options.recursive);
  if (!arguments.usage_error.empty()) {
    say_usage_error(console, arguments.usage_error);
    return 2;
  }
  std::vector<Problem> said;
  std::vector<BatchExport> exports = distinct_exports(arguments.exports, folder_prefix(options.output_dir), &said,
                                                      &files, arguments.below, options.recursive);
  OutputPlace report_place;
  if (report_to_file(options)) report_place = disk.output_place(options.report);
  if (const std::string refusal = report_refusal(options, report_place, exports, files); !refusal.empty()) {
    say_usage_error(console, refusal);
    return 2;
  }
  for (const Problem& problem : said) console.report(problem);
  mark_exports(exports, options, surroundings);
  std::vector<Problem> call_problems = arguments.problems;
  for (const Problem& problem : call_problems) console.report(problem);
  CallFiles call;
  if (!prepare_call_files(call, options, report_place, exports, call_problems, console, disk, files)) return 1;
  return convert_exports(call, options, exports, call_problems, said, console, files, surroundings.cores);
}

}  // namespace

int run_command_line(const std::vector<std::string>& arguments, Console& console, FileSystem& files,
                     const Surroundings& surroundings) {
  const ParsedCommandLine parsed = parse_command_line(arguments);
  int status = 2;
  switch (parsed.action) {
    case ParsedCommandLine::Action::help:
      console.write(usage_text());
      status = 0;
      break;
    case ParsedCommandLine::Action::version:
      console.write_line(version_text());
      status = 0;
      break;
    case ParsedCommandLine::Action::usage_error: say_usage_error(console, parsed.message); break;
    case ParsedCommandLine::Action::convert: status = convert_all(parsed.options, console, files, surroundings); break;
  }
  if (surroundings.ask_before_closing) {
    console.write("ok?   ");
    console.read_line();
    console.end_unechoed_answer();
  }
  return status;
}

int run_program(const std::vector<std::string>& arguments, Console& console, FileSystem& files,
                const Surroundings& surroundings) {
  if (arguments.empty()) {
    const ReaderWatch watch(console);
    return run_dialogue(console, files);
  }
  return run_command_line(arguments, console, files, surroundings);
}

}  // namespace chansplit
