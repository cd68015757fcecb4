#include "run/command_line.hpp"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <system_error>
#include <utility>

#include "io/interruption.hpp"
#include "io/number_text.hpp"
#include "io/paths.hpp"
#include "io/text.hpp"
#include "run/export_lookup.hpp"
#include "run/folder_arguments.hpp"
#include "run/interruption_watch.hpp"
#include "run/json_report.hpp"
#include "run/path_identities.hpp"

#ifndef CHANSPLIT_VERSION
#error "CHANSPLIT_VERSION comes from the project's version"
#endif

namespace chansplit {
namespace {

constexpr std::string_view description =
    "Splits Taurus text exports into channel sets: one SEIFE data file per set (BASE.CHN),\n"
    "a control file for the SEIFE filter program (BASE.par) and a plot list for WINPLOT\n"
    "(BASE.plp). Without arguments, chansplit asks for the base name.";

constexpr std::string_view usage_line = "Usage: chansplit [OPTIONS] EXPORT...";

constexpr std::string_view footer =
    "An EXPORT ending in .txt is the export itself; a folder stands for the exports\n"
    "directly in it (names ending in .txt in any case; with -r, those in its subfolders\n"
    "too); any other is a base name, and its export is EXPORT.txt or, where that is\n"
    "missing, the one file named so in another case (EXPORT.TXT). The files land beside\n"
    "each export, or with -o DIR in DIR (one found in a subfolder of a folder argument,\n"
    "in that subfolder's path under DIR). -- ends the options. Exit status: 0 when every\n"
    "export converted fully, 1 when any did not, 2 for a usage error.\n";

// The usage line first, then what the program does.
class HelpLayout final : public CLI::Formatter {
 public:
  std::string make_description(const CLI::App*) const override { return {}; }
  std::string make_usage(const CLI::App*, std::string) const override {
    return std::string(usage_line) + "\n\n" + std::string(description) + "\n";
  }
};

// -j takes a whole number of at least 1.
std::string check_jobs(std::string& value) {
  int jobs = 0;
  const auto [end, failed] = std::from_chars(value.data(), value.data() + value.size(), jobs);
  if (failed != std::errc() || end != value.data() + value.size() || jobs < 1)
    return "N must be a whole number of 1 or more, not \"" + value + "\"";
  return {};
}

std::string not_empty(std::string& value) { return value.empty() ? "DIR must not be empty" : ""; }
std::string not_empty_file(std::string& value) { return value.empty() ? "FILE must not be empty" : ""; }

// The parser, filled into `options`. Help and version are flags of our own, so
// that the usage text and the exit statuses are ours.
struct Parser {
  CLI::App app{"", "chansplit"};
  bool help = false;
  bool version = false;

  explicit Parser(Options& options) {
    app.formatter(std::make_shared<HelpLayout>());
    app.allow_windows_style_options(false);  // on Windows too, "/data/site.txt" is a path
    app.set_help_flag();
    app.add_flag("-h,--help", help, "show this help and end");
    app.add_flag("-V,--version", version, "show the version and end");
    app.add_flag("-q,--quiet", options.quiet,
                 "no transcript, only problems: nothing at all when every export converted");
    app.add_option("-j,--jobs", options.jobs, "convert N exports at the same time (default: one per core)")
        ->type_name("N")
        ->check(CLI::Validator(check_jobs, ""));
    app.add_flag("--plot", options.plot, "also draw BASE.svg, a quick look at every set");
    app.add_option("-o,--output-dir", options.output_dir,
                   "write every file into DIR, created if missing, instead of beside its export")
        ->type_name("DIR")
        ->check(CLI::Validator(not_empty, ""));
    app.add_flag("-r,--recursive", options.recursive, "a folder's subfolders too");
    app.add_flag("-n,--check", options.check,
                 "read and check every export and say what would be written, but write nothing");
    app.add_option("--report", options.report,
                   "also write a JSON report of the whole call into FILE (- for standard output, instead of "
                   "the transcript)")
        ->type_name("FILE")
        ->check(CLI::Validator(not_empty_file, ""));
    app.add_option("EXPORT", options.exports, "a Taurus text export, with or without its .txt, or a folder of them")
        ->type_name("");
    app.footer(std::string(footer));
  }

  // The arguments walked as the parser takes them, with its own options, for
  // what getopt refuses and the parser would say in its own words or let
  // pass: an unknown option, a missing or empty value, a value given to an
  // option that takes none (the parser reads --check=false as no check, and
  // converts), and an option with a value given twice, which a script does
  // by mistake. A cluster of short options is checked whole, since the parser
  // would split "-q.txt" into -q and "-.txt" and name the second, which
  // nobody typed. Empty when the parser may have them.
  std::string usage_fault(const std::vector<std::string>& arguments) const {
    std::map<const CLI::Option*, std::string> given;  // each option with a value, as first typed
    for (std::size_t i = 0; i < arguments.size(); ++i) {
      const std::string& argument = arguments[i];
      if (argument == "--") break;
      if (argument.size() < 2 || argument[0] != '-') continue;
      const CLI::Option* option = nullptr;
      std::string named;            // the option as typed
      bool value_attached = false;  // --name=VALUE, or -oVALUE
      if (argument[1] == '-') {
        const std::size_t equals = argument.find('=');
        named = argument.substr(0, equals);
        option = app.get_option_no_throw(named);
        if (option == nullptr) return "unknown option " + named;
        if (equals != std::string::npos) {
          if (option->get_items_expected_max() == 0) return "option " + named + " takes no value";
          if (equals + 1 == argument.size())
            return "option " + named + " needs a value (" + option->get_type_name() + ")";
          value_attached = true;
        }
      } else {
        // A dash and a digit that is no option is a value, as the parser reads it.
        if (std::isdigit(static_cast<unsigned char>(argument[1])) &&
            app.get_option_no_throw(argument.substr(0, 2)) == nullptr)
          continue;
        for (std::size_t at = 1; at < argument.size(); ++at) {
          named = {'-', argument[at]};
          option = argument[at] == '-' ? nullptr : app.get_option_no_throw(named);
          if (option == nullptr)
            return at == 1 ? "unknown option " + argument : "unknown option " + named + " in " + argument;
          value_attached = at + 1 < argument.size();
          if (option->get_items_expected_max() > 0) break;  // the rest of the cluster is its value
        }
      }
      if (option->get_items_expected_max() == 0) continue;  // a flag may come again, as with getopt
      if (const auto [first, fresh] = given.try_emplace(option, named); !fresh)
        return "option " + named + " is given twice" +
               (first->second == named ? "" : " (first as " + first->second + ")");
      if (value_attached) continue;
      if (i + 1 == arguments.size()) return "option " + named + " needs a value (" + option->get_type_name() + ")";
      ++i;  // the value, whatever it looks like
    }
    return {};
  }
};

// Exports whose outputs can meet in one folder: written into one folder
// (as the folder is, whatever the path's spelling), with base names equal
// ignoring ASCII case, or one the other plus a dot and at most two
// characters ("x" with key "y.z" and "x.y" with key "z" both write x.y.z).
// Each such group is marked with the index of its first export.
void group_related(std::vector<BatchExport>& exports, const std::vector<std::size_t>& folders) {
  std::vector<std::size_t> root(exports.size());
  for (std::size_t i = 0; i < exports.size(); ++i) root[i] = i;
  const auto find = [&](std::size_t i) {
    while (root[i] != i) i = root[i] = root[root[i]];
    return i;
  };
  std::map<std::string, std::size_t> by_base;  // folder number and base in lower case: the first export
  std::vector<std::string> keys(exports.size());
  for (std::size_t i = 0; i < exports.size(); ++i) {
    keys[i] = std::to_string(folders[i]) + "/" + ascii_lower(exports[i].job.base);
    by_base.try_emplace(keys[i], i);
  }
  for (std::size_t i = 0; i < exports.size(); ++i) {
    const std::string& key = keys[i];
    const std::size_t base_from = key.size() - exports[i].job.base.size();
    std::vector<std::size_t> related{by_base.at(key)};
    for (const std::size_t tail : {2, 3})
      if (key.size() - base_from > tail && key[key.size() - tail] == '.')
        if (const auto stem = by_base.find(key.substr(0, key.size() - tail)); stem != by_base.end())
          related.push_back(stem->second);
    for (const std::size_t other : related) {
      const std::size_t a = find(i), b = find(other);
      root[std::max(a, b)] = std::min(a, b);
    }
  }
  for (std::size_t i = 0; i < exports.size(); ++i) exports[i].group = find(i);
}

// The folder an export's files are written into.
const std::string& files_folder(const BatchExport& item) {
  return item.job.output_folder.empty() ? item.job.folder : item.job.output_folder;
}

}  // namespace

ParsedCommandLine parse_command_line(const std::vector<std::string>& arguments) {
  ParsedCommandLine parsed;
  Parser parser(parsed.options);
  parsed.message = parser.usage_fault(arguments);
  if (!parsed.message.empty()) return parsed;
  std::vector<const char*> argv{"chansplit"};
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  try {
    parser.app.parse(static_cast<int>(argv.size()), argv.data());
  } catch (const CLI::ParseError& error) {
    parsed.message = error.what();
    return parsed;
  }
  if (parser.help) {
    parsed.action = ParsedCommandLine::Action::help;
  } else if (parser.version) {
    parsed.action = ParsedCommandLine::Action::version;
  } else if (parsed.options.exports.empty()) {
    parsed.message = "no EXPORT was given";
  } else {
    parsed.action = ParsedCommandLine::Action::convert;
  }
  return parsed;
}

std::string usage_text() {
  Options ignored;
  Parser parser(ignored);
  return parser.app.help();
}

std::string version_text() { return "chansplit " CHANSPLIT_VERSION; }

BatchExport export_for(const std::string& argument) {
  BatchExport item;
  std::string stem = argument;
  if (ends_in_txt(argument)) {
    item.name = argument;
    item.job.extension = argument.substr(argument.size() - 4);
    stem.resize(argument.size() - 4);
  } else {
    item.name = argument + ".txt";
  }
  const std::size_t folder = folder_length(stem);
  item.job.folder = stem.substr(0, folder);
  item.job.base = stem.substr(folder);
  if (item.job.base.empty()) {
    item.refusal = "no export name in this path";
  } else if (const auto byte = control_byte(item.job.base)) {
    item.refusal = "the name holds the byte " + escape_control_bytes(std::string(1, *byte)) +
                   ", which the parameter files cannot hold; it is not converted";
  }
  return item;
}

namespace {

// A base name whose export is there only in another case.
void find_in_any_case(BatchExport& item, FileSystem& files) {
  const ExportLookup found = export_in_any_case(files, item.name.substr(0, item.name.size() - 4));
  if (!found.ambiguity.empty()) {
    item.refusal = found.ambiguity;
    item.refusal_kind = ProblemKind::file;
    item.refusal_is_message = true;
  } else if (!found.path.empty()) {
    item.name = found.path;
    item.job.export_path = found.path;
  }
}

}  // namespace

std::vector<BatchExport> distinct_exports(const std::vector<std::string>& arguments, const std::string& output_folder,
                                          std::vector<Problem>* said, FileSystem* files,
                                          const std::vector<std::string>& below, bool recursive) {
  DiskFileSystem disk;
  PathIdentities places(files ? *files : disk);
  std::vector<BatchExport> exports;
  std::vector<std::size_t> folders;  // the number of the folder each export's files go into
  // Where the files go (the folder, the base name in lower case, as a card
  // compares names), and which export is given first to write them.
  std::map<std::string, std::size_t> first_by_files;
  // The export file's own folder and name in lower case, and the exports
  // given so far under it: two arguments can reach one export with
  // different places for its files (under -o, through two folder arguments).
  std::map<std::string, std::vector<std::size_t>> by_export;
  const auto say_same = [&](const std::string& argument, const BatchExport& earlier) {
    if (said)
      said->push_back({ProblemKind::duplicate, at(argument), "",
                       argument + ": the same export as " + earlier.name + ", given before; it is converted once"});
  };
  for (std::size_t given = 0; given < arguments.size(); ++given) {
    const std::string& argument = arguments[given];
    BatchExport item = export_for(argument);
    if (files && item.refusal.empty() && !ends_in_txt(argument)) find_in_any_case(item, *files);
    std::vector<std::size_t>* same_name = nullptr;
    if (item.refusal.empty()) {
      const std::size_t own_folder = folder_length(item.name);
      same_name = &by_export[std::to_string(places.folder(item.name.substr(0, own_folder))) + "/" +
                             ascii_lower(item.name.substr(own_folder))];
      const auto earlier = std::find_if(same_name->begin(), same_name->end(), [&](std::size_t other) {
        return places.same_file(exports[other].name, item.name);
      });
      if (earlier != same_name->end()) {
        say_same(argument, exports[*earlier]);
        continue;
      }
    }
    if (!output_folder.empty()) item.job.output_folder = output_folder + (given < below.size() ? below[given] : "");
    const std::size_t into = places.folder(files_folder(item));
    const std::string key = std::to_string(into) + "/" + ascii_lower(item.job.base);
    const auto [first, fresh] = first_by_files.try_emplace(key, exports.size());
    if (!fresh && item.refusal.empty()) {
      const BatchExport& earlier = exports[first->second];
      if (places.same_file(earlier.name, item.name)) {  // a link to it under another name's folder
        say_same(argument, earlier);
        continue;
      }
      // Two exports writing the same files would leave a mix; names that
      // differ only in case would meet on a card. The later one is still
      // read, so that its damage is known too.
      item.refusal = "its files would be those of " + earlier.name +
                     ", given before, so it is only read and checked, and nothing of it is written";
      if (places.folder(earlier.job.folder) != places.folder(item.job.folder))
        item.refusal += recursive ? "; give each card its own -o folder, or put the cards in one folder"
                                  : "; give each card its own -o folder, or put the cards in one folder and use -r";
      item.refusal_kind = ProblemKind::collision;
      item.only_checked = true;
    }
    if (same_name) same_name->push_back(exports.size());
    exports.push_back(std::move(item));
    folders.push_back(into);
  }
  // A subfolder of the output folder that is not there yet is told by its
  // path alone, but on a disk that ignores case card1/ and CARD1/ become one
  // folder: their exports are grouped, so that the group's record catches a
  // file of one that would replace the other's.
  std::map<std::string, std::size_t> subfolders;
  for (std::size_t i = 0; i < exports.size(); ++i)
    if (!output_folder.empty() && exports[i].job.output_folder != output_folder)
      folders[i] = subfolders.try_emplace(ascii_lower(exports[i].job.output_folder), folders[i]).first->second;
  group_related(exports, folders);
  return exports;
}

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
    const ExportJob& job = exports[i].job;
    const std::string& into = job.output_folder.empty() ? job.folder : job.output_folder;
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

int convert_all(const Options& options, Console& console, FileSystem& disk, const Surroundings& surroundings) {
  CheckingFileSystem checking(disk);
  FileSystem& files = options.check ? checking : disk;
  const ExportArguments arguments = export_arguments(options.exports, files, options.recursive);
  if (!arguments.usage_error.empty()) {
    say_usage_error(console, arguments.usage_error);
    return 2;
  }
  const std::string output_folder = folder_prefix(options.output_dir);
  std::vector<Problem> said;
  std::vector<BatchExport> exports =
      distinct_exports(arguments.exports, output_folder, &said, &files, arguments.below, options.recursive);
  const bool report_to_file = !options.report.empty() && options.report != "-";
  OutputPlace report_place;
  if (report_to_file) {
    report_place = disk.output_place(options.report);
    if (const std::string refusal = unusable_report(options.report, report_place.kind); !refusal.empty()) {
      say_usage_error(console, refusal);
      return 2;
    }
    if (const std::string clash = report_clash(options.report, report_place.path, exports, files); !clash.empty()) {
      say_usage_error(console, clash);
      return 2;
    }
  }
  for (const Problem& problem : said) console.report(problem);
  for (BatchExport& item : exports) {
    item.job.plot = options.plot;
    item.job.check = options.check;
    const std::string& argument = item.name;
    if (surroundings.unwritable.count(argument) ||
        surroundings.unwritable.count(argument.substr(0, argument.size() - 4)))
      item.refusal = std::string(unwritable_name_said) + "; it is not converted";
  }
  std::vector<Problem> call_problems = arguments.problems;
  for (const Problem& problem : call_problems) console.report(problem);
  // A report that cannot be written makes nothing: where its folder is
  // there, it is opened before any output folder is made. One inside an
  // output folder to be made is opened once that is made, and where it
  // cannot be, the folders made are removed again (after the report's
  // temporary is gone).
  MadeFolders made;
  ReportTarget target;
  const std::string report_folder = report_place.path.substr(0, folder_length(report_place.path));
  const auto open_report = [&]() -> bool {
    try {
      // Written in a check too.
      target.file = report_place.kind == OutputPlace::Kind::stream ? disk.open_in_place(options.report)
                                                                   : disk.create_output(report_place.path);
      return true;
    } catch (const FileError& error) {
      console.report({ProblemKind::file, at(error.file()), "", error.what() + std::string("; nothing is converted")});
      return false;
    }
  };
  const bool report_first =
      report_to_file && (report_place.kind == OutputPlace::Kind::stream ||
                         disk.path_kind(report_folder.empty() ? "." : report_folder) == PathKind::folder);
  if (report_first && !open_report()) return 1;
  bool folder_made = true;
  if (!output_folder.empty()) {
    if (!options.check) made = MadeFolders(disk);
    made.note(options.output_dir);
    try {
      files.make_folders(options.output_dir);
    } catch (const FileError& error) {
      call_problems.push_back({ProblemKind::file, at(error.file()), "", error.what()});
      console.report(call_problems.back());
      folder_made = false;
    }
  }
  if (report_to_file && !report_first && !open_report()) return 1;
  // What is said of exports before the batch comes last: their own records
  // hold it too, and count it.
  std::size_t told_by_exports = 0;
  if (folder_made) {
    for (const Problem& problem : prepare_folders(exports, files, made, output_folder)) {
      call_problems.push_back(problem);
      console.report(problem);
      ++told_by_exports;
    }
  }
  int status = call_problems.empty() ? 0 : 1;
  call_problems.insert(call_problems.begin(), said.begin(), said.end());  // listed, but no failure
  if (!options.report.empty()) {
    for (const BatchExport& item : exports)
      if (!item.refusal.empty() && !item.refusal_said && folder_made) {
        call_problems.push_back(refusal_problem(item));
        ++told_by_exports;
      }
    JsonReport::Sink sink = [&console](std::string_view text) { console.write(text); };
    if (target.file) sink = [&target](std::string_view text) { target.write(text); };
    target.report.emplace(std::move(sink), call_problems, told_by_exports);
  }
  if (!exports.empty() && folder_made) {
    const unsigned jobs = options.jobs > 0 ? static_cast<unsigned>(options.jobs) : surroundings.cores;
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
    return run_conversion(console, files);
  }
  return run_command_line(arguments, console, files, surroundings);
}

}  // namespace chansplit
