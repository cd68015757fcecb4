// The command line: options and usage errors, the exports named by arguments,
// batch conversion with its ordered transcripts, and the Windows console rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "call/command_line.hpp"
#include "io/interruption.hpp"
#include "io/number_text.hpp"
#include "io/process.hpp"
#include "io/text.hpp"
#include "support/export_builder.hpp"
#include "support/interruption_reset.hpp"
#include "support/memory_files.hpp"
#include "support/run_harness.hpp"
#include "support/temp_folder.hpp"

#ifdef _WIN32
#include <windows.h>
#endif

namespace chansplit {
namespace {

using Strings = std::vector<std::string>;
using testing::export_text;

// Both streams in one record, in the order they were written, errors marked.
class RecordingConsole final : public Console {
 public:
  explicit RecordingConsole(std::deque<std::string> answers = {}) : answers_(std::move(answers)) {}
  std::string out;
  std::string err;
  std::string both;
  int questions = 0;

  void write(std::string_view text) override {
    out += text;
    both += text;
  }
  void end_line() override { write("\n"); }
  std::optional<std::string> read_line() override {
    ++questions;
    if (answers_.empty()) return std::nullopt;
    std::string answer = answers_.front();
    answers_.pop_front();
    return answer;
  }
  void error(std::string_view message) override {
    err += std::string(message) + "\n";
    both += "E: " + std::string(message) + "\n";
  }

 private:
  std::deque<std::string> answers_;
};

const std::string two_sets = export_text({{.key = "HHZ", .samples = {1, 2, 3}}, {.key = "HHN", .samples = {4, 5}}});

struct Outcome {
  int status;
  RecordingConsole console;
};

Outcome run_arguments(const Strings& arguments, FileSystem& files, Surroundings surroundings = {},
                      std::deque<std::string> answers = {}) {
  Outcome outcome{.status = -1, .console = RecordingConsole(std::move(answers))};
  outcome.status = run_program(arguments, outcome.console, files, surroundings);
  return outcome;
}

// Every option, alone, in clusters and with its value attached, as getopt
// users write them; and the usage errors, said in the program's words.
TEST(CommandLine, OptionsAndUsageErrors) {
  using Action = ParsedCommandLine::Action;
  const struct {
    Strings arguments;
    Action action;
    Options options;      // for Action::convert
    std::string message;  // for Action::usage_error
  } cases[] = {
      {{"site"}, Action::convert, {.exports = {"site"}}, ""},
      {{"-q", "-j", "3", "a.txt", "b"}, Action::convert, {.quiet = true, .jobs = 3, .exports = {"a.txt", "b"}}, ""},
      {{"--jobs=2", "--quiet", "a"}, Action::convert, {.quiet = true, .jobs = 2, .exports = {"a"}}, ""},
      {{"a", "-j4", "--plot", "b"}, Action::convert, {.plot = true, .jobs = 4, .exports = {"a", "b"}}, ""},
      {{"-qj2", "a"}, Action::convert, {.quiet = true, .jobs = 2, .exports = {"a"}}, ""},
      {{"-qr", "card"}, Action::convert, {.quiet = true, .recursive = true, .exports = {"card"}}, ""},
      {{"-nq", "a"}, Action::convert, {.quiet = true, .check = true, .exports = {"a"}}, ""},
      {{"-rnq", "a"}, Action::convert, {.quiet = true, .recursive = true, .check = true, .exports = {"a"}}, ""},
      {{"-q", "-oout", "a"}, Action::convert, {.quiet = true, .output_dir = "out", .exports = {"a"}}, ""},
      {{"-oout/day 1", "a"}, Action::convert, {.output_dir = "out/day 1", .exports = {"a"}}, ""},
      {{"-qo", "out", "a"}, Action::convert, {.quiet = true, .output_dir = "out", .exports = {"a"}}, ""},
      // A value is the next argument, whatever it looks like.
      {{"-o", "-q", "a"}, Action::convert, {.output_dir = "-q", .exports = {"a"}}, ""},
      {{"--recursive", "--check", "--output-dir", "out", "--report", "r.json", "a"},
       Action::convert,
       {.recursive = true, .check = true, .output_dir = "out", .report = "r.json", .exports = {"a"}},
       ""},
      {{"--output-dir=out", "--report=-", "a"},
       Action::convert,
       {.output_dir = "out", .report = "-", .exports = {"a"}},
       ""},
      {{"-r", "-n", "--plot", "a"},
       Action::convert,
       {.plot = true, .recursive = true, .check = true, .exports = {"a"}},
       ""},
      {{"--", "-q", "--help"}, Action::convert, {.exports = {"-q", "--help"}}, ""},
      // A flag may come again, as with getopt.
      {{"-q", "--quiet", "-qq", "-nn", "a"}, Action::convert, {.quiet = true, .check = true, .exports = {"a"}}, ""},
      // A slash starts a path, on Windows too; a dash and a digit is no option.
      {{"/q", "/data/field/site.txt"}, Action::convert, {.exports = {"/q", "/data/field/site.txt"}}, ""},
      {{"-5.txt", "-"}, Action::convert, {.exports = {"-5.txt", "-"}}, ""},
      {{"-h"}, Action::help, {}, ""},
      {{"--help", "a", "-q"}, Action::help, {}, ""},
      {{"-qh"}, Action::help, {}, ""},
      {{"-V"}, Action::version, {}, ""},
      {{"--version"}, Action::version, {}, ""},
      {{"-j", "0", "a"}, Action::usage_error, {}, "--jobs: N must be a whole number of 1 or more, not \"0\""},
      {{"-j", "two", "a"}, Action::usage_error, {}, "--jobs: N must be a whole number of 1 or more, not \"two\""},
      {{"-j", "-1", "a"}, Action::usage_error, {}, "--jobs: N must be a whole number of 1 or more, not \"-1\""},
      {{"-o", "", "a"}, Action::usage_error, {}, "--output-dir: DIR must not be empty"},
      {{"a", "-j"}, Action::usage_error, {}, "option -j needs a value (N)"},
      {{"a", "-o"}, Action::usage_error, {}, "option -o needs a value (DIR)"},
      {{"a", "-qo"}, Action::usage_error, {}, "option -o needs a value (DIR)"},
      {{"a", "--output-dir"}, Action::usage_error, {}, "option --output-dir needs a value (DIR)"},
      {{"a", "--report"}, Action::usage_error, {}, "option --report needs a value (FILE)"},
      // An empty value attached is no value.
      {{"--jobs=", "x"}, Action::usage_error, {}, "option --jobs needs a value (N)"},
      {{"--output-dir=", "x"}, Action::usage_error, {}, "option --output-dir needs a value (DIR)"},
      {{"--report=", "x"}, Action::usage_error, {}, "option --report needs a value (FILE)"},
      // A flag takes no value: --check=false must not convert.
      {{"--check=false", "f"}, Action::usage_error, {}, "option --check takes no value"},
      {{"--check=", "f"}, Action::usage_error, {}, "option --check takes no value"},
      {{"--quiet=0", "f"}, Action::usage_error, {}, "option --quiet takes no value"},
      {{"--quiet=abc", "f"}, Action::usage_error, {}, "option --quiet takes no value"},
      {{"--plot=x", "f"}, Action::usage_error, {}, "option --plot takes no value"},
      {{"--recursive=1", "f"}, Action::usage_error, {}, "option --recursive takes no value"},
      {{"--help=3"}, Action::usage_error, {}, "option --help takes no value"},
      {{"--version=2"}, Action::usage_error, {}, "option --version takes no value"},
      // An option with a value given twice is a mistake, not a choice.
      {{"-o", "a", "-o", "b", "f"}, Action::usage_error, {}, "option -o is given twice"},
      {{"-oa", "-qob", "f"}, Action::usage_error, {}, "option -o is given twice"},
      {{"-o", "a", "--output-dir=b", "f"}, Action::usage_error, {}, "option --output-dir is given twice (first as -o)"},
      {{"--report", "r.json", "--report", "-", "f"}, Action::usage_error, {}, "option --report is given twice"},
      {{"-j2", "f", "--jobs", "2"}, Action::usage_error, {}, "option --jobs is given twice (first as -j)"},
      {{"-o", "-o", "f"}, Action::convert, {.output_dir = "-o", .exports = {"f"}}, ""},
      {{"-o", "a", "--", "-o", "b"}, Action::convert, {.output_dir = "a", .exports = {"-o", "b"}}, ""},
      {{"--split", "a"}, Action::usage_error, {}, "unknown option --split"},
      {{"--split=3", "a"}, Action::usage_error, {}, "unknown option --split"},
      {{"-x", "a"}, Action::usage_error, {}, "unknown option -x"},
      // A cluster is named as typed, not as the parser would split it.
      {{"-q.txt"}, Action::usage_error, {}, "unknown option -. in -q.txt"},
      {{"a", "-qx"}, Action::usage_error, {}, "unknown option -x in -qx"},
      {{"a", "-q5"}, Action::usage_error, {}, "unknown option -5 in -q5"},
      {{"-q"}, Action::usage_error, {}, "no EXPORT was given"},
      {{"--"}, Action::usage_error, {}, "no EXPORT was given"},
  };
  for (const auto& c : cases) {
    const ParsedCommandLine parsed = parse_command_line(c.arguments);
    const std::string shown = ::testing::PrintToString(c.arguments);
    EXPECT_EQ(parsed.action, c.action) << shown << ": " << parsed.message;
    if (c.action == Action::convert) {
      const Options& got = parsed.options;
      EXPECT_EQ(got.quiet, c.options.quiet) << shown;
      EXPECT_EQ(got.plot, c.options.plot) << shown;
      EXPECT_EQ(got.jobs, c.options.jobs) << shown;
      EXPECT_EQ(got.recursive, c.options.recursive) << shown;
      EXPECT_EQ(got.check, c.options.check) << shown;
      EXPECT_EQ(got.output_dir, c.options.output_dir) << shown;
      EXPECT_EQ(got.report, c.options.report) << shown;
      EXPECT_EQ(got.exports, c.options.exports) << shown;
    }
    if (c.action == Action::usage_error) EXPECT_EQ(parsed.message, c.message) << shown;
  }
}

// --help, the man page and the README's option table describe the same
// options: each in the parser's table is in all three.
TEST(CommandLine, HelpManPageAndReadmeListTheSameOptions) {
  const std::string help = usage_text();
  const std::string man = testing::file_bytes(CHANSPLIT_SOURCE_DIR "/doc/chansplit.1.in");
  const std::string readme = testing::file_bytes(CHANSPLIT_SOURCE_DIR "/README.md");
  const std::string table = readme.substr(readme.find("| option |"));
  const std::vector<std::string> options = option_names();
  for (const char* expected : {"-h", "--help", "-q", "--jobs", "--plot", "--output-dir", "--check", "--report"})
    EXPECT_NE(std::find(options.begin(), options.end(), expected), options.end()) << expected;
  for (const std::string& option : options) {
    std::string in_man;  // groff writes a minus as \-
    for (const char c : option) in_man += c == '-' ? std::string("\\-") : std::string(1, c);
    const bool in_help = help.find(" " + option) != std::string::npos || help.find("," + option) != std::string::npos;
    EXPECT_TRUE(in_help) << option << " is not in --help";
    EXPECT_NE(man.find(in_man), std::string::npos) << option << " is not in the man page";
    EXPECT_NE(table.find("`" + option), std::string::npos) << option << " is not in the README's option table";
  }
}

TEST(CommandLine, HelpVersionAndUsageErrorsGoWhereTheyBelong) {
  testing::MemoryFileSystem fs;
  fs.files["site.txt"] = two_sets;

  const auto help = run_arguments({"-h"}, fs);
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.console.out.rfind("Usage: chansplit [OPTIONS] EXPORT...\n", 0), 0u) << help.console.out;
  for (const char* option : {"-q,--quiet", "-j,--jobs N", "--plot", "-V,--version"})
    EXPECT_NE(help.console.out.find(option), std::string::npos) << option;
  // What an EXPORT may be, and where the files go with and without -o.
  for (const char* said : {"or a folder of them", "a folder stands for the exports",
                           "named so in another case (EXPORT.TXT)", "The files land beside", "or with -o DIR in DIR",
                           "in that subfolder's path under DIR", "instead of beside its export"})
    EXPECT_NE(help.console.out.find(said), std::string::npos) << said;
  EXPECT_EQ(help.console.out.find("all beside the export"), std::string::npos);
  EXPECT_EQ(help.console.err, "");

  const auto version = run_arguments({"--version"}, fs);
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.console.out, "chansplit " CHANSPLIT_VERSION "\n");
  EXPECT_EQ(std::string(CHANSPLIT_VERSION), "1.1.0");

  for (const Strings& wrong :
       {Strings{"-j", "0", "site"}, Strings{"--split", "site"}, Strings{"site", "-o"}, Strings{"-q"},
        Strings{"--check=false", "site"}, Strings{"-o", "a", "-o", "b", "site"}}) {
    const auto refused = run_arguments(wrong, fs);
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.console.out, "");
    EXPECT_NE(refused.console.err.find("\nUsage: chansplit [OPTIONS] EXPORT...  (chansplit --help tells more)\n"),
              std::string::npos)
        << refused.console.err;
    EXPECT_TRUE(fs.created.empty());
  }
}

TEST(CommandLine, TheExportAnArgumentNames) {
  const struct {
    std::string argument;
    std::string name, folder, base, extension, refusal;
  } cases[] = {
      {"site", "site.txt", "", "site", ".txt", ""},
      {"site.txt", "site.txt", "", "site", ".txt", ""},
      {"a/b/site", "a/b/site.txt", "a/b/", "site", ".txt", ""},
      {"a/SITE.TXT", "a/SITE.TXT", "a/", "SITE", ".TXT", ""},
      {"a/site.Txt", "a/site.Txt", "a/", "site", ".Txt", ""},
      {"/data/x.y", "/data/x.y.txt", "/data/", "x.y", ".txt", ""},
      {"site.txt.txt", "site.txt.txt", "", "site.txt", ".txt", ""},
      {"my site", "my site.txt", "", "my site", ".txt", ""},
      {"a/", "a/.txt", "a/", "", ".txt", "no export name in this path"},
      {"a/.txt", "a/.txt", "a/", "", ".txt", "no export name in this path"},
#ifdef _WIN32
      {"C:\\data\\site.txt", "C:\\data\\site.txt", "C:\\data\\", "site", ".txt", ""},
      {"C:site", "C:site.txt", "C:", "site", ".txt", ""},
#endif
  };
  for (const auto& c : cases) {
    const BatchExport item = export_for(c.argument);
    EXPECT_EQ(item.name, c.name) << c.argument;
    EXPECT_EQ(item.job.folder, c.folder) << c.argument;
    EXPECT_EQ(item.job.base, c.base) << c.argument;
    EXPECT_EQ(item.job.extension, c.extension) << c.argument;
    EXPECT_EQ(item.refusal, c.refusal) << c.argument;
  }
}

TEST(CommandLine, TheSameExportTwiceIsConvertedOnce) {
  testing::TempFolder folder;
  std::filesystem::create_directories(folder.path("a"));
  folder.write("a/site.txt", two_sets);
  const std::string a = folder.path("a");
  std::vector<std::string> names;
  for (const BatchExport& item :
       distinct_exports({a + "/site", "x/../b/site", a + "/site.txt", a + "/./site", "b/site.txt", a + "/other"}))
    names.push_back(item.name);
  EXPECT_EQ(names, (Strings{a + "/site.txt", "x/../b/site.txt", a + "/other.txt"}));

#ifndef _WIN32  // where case tells file names apart: two exports, but the same files written
  folder.write("a/site.TXT", two_sets);
  const auto both = distinct_exports({a + "/site.txt", a + "/site.TXT"});
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[0].refusal, "");
  EXPECT_EQ(both[1].refusal, "its files would be those of " + a +
                                 "/site.txt, given before, so it is only read and checked, and nothing of it is "
                                 "written");
  EXPECT_TRUE(both[1].only_checked);
#endif
}

// Every argument is converted or said: a second path to the same export is
// said once and leaves the status alone; a link in another folder is an
// export of that folder, converted there.
TEST(CommandLine, EveryArgumentIsConvertedOrSaid) {
#ifdef _WIN32
  GTEST_SKIP() << "links need rights a Windows user seldom has";
#endif
  testing::TempFolder folder;
  std::filesystem::create_directories(folder.path("sub"));
  folder.write("a.txt", two_sets);
  std::filesystem::create_symlink("../a.txt", folder.path("sub/d.txt"));
  DiskFileSystem disk;
  const std::string a = folder.path("a.txt"), d = folder.path("sub/d.txt");
  const auto batch = run_arguments({"-q", a, d, folder.path("./a")}, disk);
  EXPECT_EQ(batch.status, 0);
  EXPECT_EQ(batch.console.err,
            folder.path("./a") + ": the same export as " + a + ", given before; it is converted once\n");
  EXPECT_EQ(folder.names(), (Strings{"a.HHN", "a.HHZ", "a.par", "a.plp", "a.txt", "sub"}));
  EXPECT_EQ(folder.names("sub"), (Strings{"d.HHN", "d.HHZ", "d.par", "d.plp", "d.txt"}));
  EXPECT_EQ(folder.read("sub/d.HHZ"), folder.read("a.HHZ"));
}

// A name that a parameter file's line cannot hold is refused before
// anything is created: a line break would split the fil line, an escape
// would reach the terminal of whoever reads it. A tab stays allowed.
TEST(CommandLine, ControlBytesInABaseName) {
  for (const std::string& base : {std::string("new\nline"), std::string("esc\x1b[2J"), std::string("cr\rhere")}) {
    SCOPED_TRACE(base);
    const std::string shown = base.find('\n') != std::string::npos   ? "\\x0a"
                              : base.find('\r') != std::string::npos ? "\\x0d"
                                                                     : "\\x1b";
    testing::MemoryFileSystem as_argument;
    as_argument.files[base + ".txt"] = two_sets;
    const auto batch = run_arguments({base + ".txt"}, as_argument);
    EXPECT_EQ(batch.status, 1);
    EXPECT_EQ(batch.console.err, base + ".txt: the name holds the byte " + shown +
                                     ", which the parameter files cannot hold; it is not converted\n");
    EXPECT_TRUE(as_argument.created.empty());

    if (base.find('\n') != std::string::npos) continue;  // a typed line cannot hold a line break
    testing::MemoryFileSystem typed;
    typed.files[base + ".txt"] = two_sets;
    const auto dialogue = run_arguments({}, typed, {}, {base, ""});
    EXPECT_EQ(dialogue.status, 1);
    EXPECT_EQ(dialogue.console.err,
              "the base name holds the byte " + shown + ", which the parameter files cannot hold\n");
    EXPECT_TRUE(typed.created.empty());
  }
}

// Exports whose files could meet in one folder: x with key y.z and x.y with
// key z both write x.y.z. They are converted one after the other in the
// given order, and the later one's set is refused, whatever the workers.
TEST(Batch, TwoExportsThatWouldWriteOneFile) {
  const std::string x = export_text({{.key = "HHZ", .samples = {1}}, {.key = "y.z", .samples = {2}}});
  const std::string x_y = export_text({{.key = "z", .samples = {3}}, {.key = "HHE", .samples = {4}}});
  for (const bool x_first : {true, false}) {
    for (const std::string jobs : {"1", "16", "all cores"}) {  // the last without -j: one worker a core
      SCOPED_TRACE(std::string(x_first ? "x first, -j " : "x.y first, -j ") + jobs);
      testing::TempFolder folder;
      folder.write("x.txt", x);
      folder.write("x.y.txt", x_y);
      for (int other = 0; other < 6; ++other) folder.write("o" + std::to_string(other) + ".txt", two_sets);
      Strings arguments{"-q"};
      if (jobs != "all cores") arguments.insert(arguments.end(), {"-j", jobs});
      for (int other = 0; other < 3; ++other) arguments.push_back(folder.path("o" + std::to_string(other) + ".txt"));
      arguments.push_back(folder.path(x_first ? "x.txt" : "x.y.txt"));
      for (int other = 3; other < 6; ++other) arguments.push_back(folder.path("o" + std::to_string(other) + ".txt"));
      arguments.push_back(folder.path(x_first ? "x.y.txt" : "x.txt"));
      DiskFileSystem disk;
      const auto batch = run_arguments(arguments, disk, {.cores = available_cores()});
      EXPECT_EQ(batch.status, 1);
      const std::string first = folder.path(x_first ? "x.txt" : "x.y.txt");
      const std::string later = folder.path(x_first ? "x.y.txt" : "x.txt");
      EXPECT_EQ(batch.console.err, later + " line " + (x_first ? "1" : "32") + ": the data file " +
                                       folder.path("x.y.z") + " would replace " + folder.path("x.y.z") +
                                       ", written for " + first + "; set " + (x_first ? "z" : "y.z") +
                                       " is not written\n8 exports: 7 converted, 1 converted with warnings\n"
                                       "converted with warnings: " +
                                       later + "\n");
      const std::string written = testing::with_lf(folder.read("x.y.z"));
      EXPECT_EQ(written.substr(written.rfind('\n', written.size() - 2) + 1), x_first ? "        2.\n" : "        3.\n");
      // The later export's control file names only what it wrote.
      EXPECT_EQ(testing::with_lf(folder.read(x_first ? "x.y.par" : "x.par")).substr(0, 22),
                x_first ? "fil  x.y.HHE x.yw.HHE\n" : "fil  x.HHZ xw.HHZ\ntwi ");
    }
  }
}

// Names that differ only in case write files that would meet on a card,
// so the later export is only checked, as one writing the same files is.
TEST(Batch, ExportsWhoseNamesDifferOnlyInCase) {
  testing::TempFolder folder;
  folder.write("site.txt", two_sets);
  folder.write("SITE.txt", two_sets);
  if (folder.names().size() == 1) GTEST_SKIP() << "this folder ignores case";
  DiskFileSystem disk;
  const auto batch = run_arguments({"-q", folder.path("site.txt"), folder.path("SITE.txt")}, disk);
  EXPECT_EQ(batch.status, 1);
  EXPECT_EQ(batch.console.err, folder.path("SITE.txt") + ": its files would be those of " + folder.path("site.txt") +
                                   ", given before, so it is only read and checked, and nothing of it is written\n"
                                   "2 exports: 1 converted, 1 not converted\n"
                                   "not converted: " +
                                   folder.path("SITE.txt") + "\n");
  EXPECT_EQ(folder.names(), (Strings{"SITE.txt", "site.HHN", "site.HHZ", "site.par", "site.plp", "site.txt"}));
}

// A parameter file another export of the group wrote stops this export.
TEST(Batch, AParameterFileAnotherExportWrote) {
  for (const char* taken : {"site.PAR", "site.plp"}) {
    SCOPED_TRACE(taken);
    testing::MemoryFileSystem fs;
    fs.files["site.txt"] = two_sets;
    GroupRecord group;
    group.written[ascii_lower(taken)] = {taken, "other.txt"};
    testing::ScriptedConsole console;
    ChannelSet set;
    EXPECT_EQ(convert_export(console, fs, {.base = "site"}, set, &group), 1);
    const std::string own = std::string("site.") + (std::string(taken) == "site.PAR" ? "par" : "plp");
    EXPECT_EQ(console.errors,
              own + " would replace " + taken + ", written for other.txt; nothing of site.txt is written\n");
    EXPECT_TRUE(fs.created.empty());
  }
}

// A batch in memory, on one worker (the memory file system is not shared
// between threads): the files land beside each export, messages name it.
TEST(Batch, EachExportIsConvertedInItsOwnFolder) {
  testing::MemoryFileSystem fs;
  fs.files["a/site.txt"] = two_sets;
  fs.files["b/site.txt"] = export_text({{.key = "HHZ", .samples = {7}}, {.key = "BAD", .samples = {1}, .rate = "0"}});
  fs.files["c.TXT"] = "no export here\n";
  const auto batch = run_arguments({"-j", "1", "a/site", "b/site.txt", "c.TXT", "d", "a/site.txt"}, fs);
  EXPECT_EQ(batch.status, 1);

  // Each file as the dialogue writes it for the same export typed in its folder.
  const auto alone = testing::run_export(two_sets);
  for (const char* name : {"site.HHZ", "site.HHN", "site.par", "site.plp"})
    EXPECT_EQ(testing::with_lf(fs.files.at(std::string("a/") + name)), alone.files.at(name)) << name;
  EXPECT_EQ(testing::with_lf(fs.files.at("b/site.par")),
            "fil  site.HHZ sitew.HHZ\ntwi  623 45.25 623 45.25\nend  frei\n");
  EXPECT_EQ(fs.files.count("c.par"), 0u);  // no export: nothing written

  // The dialogue's transcript without the prompt and the closing question.
  const std::string prompt = "Name des Datenfiles *.txt, nur *:     site\n";
  std::string a_transcript = alone.transcript.substr(prompt.size());
  a_transcript.resize(a_transcript.size() - std::string("ok?   \n").size());
  for (const std::string from : {"site.txt", "site.HH", "site.par", "site.plp"})
    for (std::size_t at = 0; (at = a_transcript.find(from, at)) != std::string::npos; at += 2 + from.size())
      a_transcript.insert(at, "a/");
  EXPECT_EQ(batch.console.out.substr(0, a_transcript.size()), a_transcript);
  EXPECT_NE(batch.console.out.find("data were written into file b/site.HHZ  in SEIFE format\n"), std::string::npos);

  EXPECT_EQ(batch.console.err,
            "a/site.txt: the same export as a/site.txt, given before; it is converted once\n"
            "b/site.txt line 48: the rate line gives no positive sampling rate; set BAD is not written\n"
            "c.TXT: no data block found (no line read holds \"StnLocChn:\"), so it is no export; nothing is written\n"
            "cannot open input file d.txt: No such file or directory\n"
            "4 exports: 1 converted, 1 converted with warnings, 2 not converted\n"
            "converted with warnings: b/site.txt\n"
            "not converted: c.TXT, d.txt\n");
  EXPECT_EQ(batch.console.questions, 0);
}

TEST(Batch, QuietKeepsOnlyTheProblems) {
  testing::MemoryFileSystem fs;
  fs.files["a.txt"] = two_sets;
  fs.files["b.txt"] = two_sets;
  const auto quiet = run_arguments({"-q", "a", "b", "c"}, fs);
  EXPECT_EQ(quiet.status, 1);
  EXPECT_EQ(quiet.console.out, "");
  EXPECT_EQ(quiet.console.err,
            "cannot open input file c.txt: No such file or directory\n3 exports: 2 converted, 1 not converted\n"
            "not converted: c.txt\n");
  EXPECT_EQ(fs.files.count("b.HHN"), 1u);

  // All well: not even the summary, so cron has nothing to mail.
  for (const Strings& arguments :
       {Strings{"-q", "a"}, Strings{"-q", "a", "b"}, Strings{"--quiet", "-j", "1", "b", "a"}}) {
    const auto clean = run_arguments(arguments, fs);
    EXPECT_EQ(clean.status, 0);
    EXPECT_EQ(clean.console.out + clean.console.err, "");
  }
}

// Beyond 1 MiB, an export's messages are counted, not held.
TEST(Batch, HeldMessagesAreCapped) {
  std::vector<testing::TestBlock> blocks(20'000, {.key = "AAA", .samples = {}, .count = "-1"});
  blocks.push_back({.key = "AAA", .samples = {1}});  // a set written, so nothing but these is said
  testing::MemoryFileSystem fs;
  fs.files["site.txt"] = export_text(blocks);
  const auto batch = run_arguments({"site"}, fs);
  EXPECT_EQ(batch.status, 1);
  std::size_t held = 0, held_bytes = 0;
  std::string last;
  for (std::size_t start = 0, end; (end = batch.console.err.find('\n', start)) != std::string::npos; start = end + 1) {
    last = batch.console.err.substr(start, end - start);
    if (last.find("negative sample count -1") != std::string::npos) {
      ++held;
      held_bytes += last.size();
    }
  }
  EXPECT_LE(held_bytes, held_message_bytes);
  EXPECT_GT(held_bytes, held_message_bytes - 200);
  EXPECT_EQ(last, "site.txt: ... and " + grouped_number(static_cast<long long>(20'000 - held)) + " more messages");
  EXPECT_EQ(grouped_number(12345), "12,345");
  EXPECT_EQ(grouped_number(1234567), "1,234,567");
  EXPECT_EQ(grouped_number(999), "999");
}

// The real disk under several workers: the same files and, in the given
// order, the same transcripts as one export at a time.
TEST(Batch, SeveralWorkersGiveTheResultsOfOneAtATime) {
  testing::TempFolder together, alone;
  Strings exports;
  for (int i = 0; i < 12; ++i) {
    const std::string sub = "f" + std::to_string(i % 3);
    const std::string text =
        export_text({{.key = "HHZ", .samples = testing::ramp(50 + i)},
                     {.key = "HHN", .samples = testing::ramp(7, i)},
                     {.key = i == 5 ? "BAD" : "HHE", .samples = {1}, .rate = i == 5 ? "0" : "100"}});
    for (const auto* root : {&together, &alone}) {
      std::filesystem::create_directories(root->path(sub));
      root->write(sub + "/e" + std::to_string(i) + ".txt", text);
    }
    exports.push_back(sub + "/e" + std::to_string(i) + ".txt");
  }
  DiskFileSystem disk;
  const auto in = [](const testing::TempFolder& root, const Strings& names) {
    Strings paths;
    for (const auto& name : names) paths.push_back(root.path(name));
    return paths;
  };
  Strings arguments = in(together, exports);
  arguments.insert(arguments.begin(), {"-j", "4"});
  const auto batch = run_arguments(arguments, disk);

  std::string expected;
  for (const std::string& name : exports) {
    const auto single = run_arguments(in(alone, {name}), disk);
    expected += single.console.both;
  }
  expected += "E: 12 exports: 11 converted, 1 converted with warnings\n";
  expected += "E: converted with warnings: " + alone.path("f2/e5.txt") + "\n";
  std::string shown = batch.console.both;
  for (std::size_t at; (at = shown.find(together.path(""))) != std::string::npos;)
    shown.replace(at, together.path("").size(), alone.path(""));
  EXPECT_EQ(shown, expected);
  EXPECT_EQ(batch.status, 1);
  for (int f = 0; f < 3; ++f) {
    const std::string sub = "f" + std::to_string(f);
    EXPECT_EQ(together.names(sub), alone.names(sub));
    for (const std::string& name : together.names(sub))
      EXPECT_EQ(together.read(sub + "/" + name), alone.read(sub + "/" + name)) << name;
  }
}

// A file system that holds back the first export until the later ones have
// written their plot lists, so the first finishes last.
class FirstFinishesLast final : public FileSystem {
 public:
  explicit FirstFinishesLast(std::string first, int others) : first_(std::move(first)), others_(others) {}

  std::unique_ptr<ByteSource> open_input(const std::string& name) override {
    if (name == first_) {
      std::unique_lock lock(mutex_);
      waited_ = changed_.wait_for(lock, std::chrono::seconds(20), [&] { return finished_ == others_; });
    }
    return disk_.open_input(name);
  }
  std::unique_ptr<OutputFile> create_output(const std::string& name) override {
    // The plot list is created last: the export before it is as good as done.
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".plp") == 0) {
      std::lock_guard lock(mutex_);
      ++finished_;
      changed_.notify_all();
    }
    return disk_.create_output(name);
  }
  bool waited() const { return waited_; }

 private:
  DiskFileSystem disk_;
  std::string first_;
  int others_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int finished_ = 0;
  bool waited_ = false;
};

TEST(Batch, TranscriptsComeInTheGivenOrder) {
  testing::TempFolder folder;
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) folder.write(name, two_sets);
  FirstFinishesLast files(folder.path("a.txt"), 2);
  const auto batch = run_arguments({"-j", "3", folder.path("a"), folder.path("b"), folder.path("c")}, files);
  EXPECT_TRUE(files.waited());
  EXPECT_EQ(batch.status, 0);
  const std::string& out = batch.console.out;
  const auto a = out.find(folder.path("a.plp")), b = out.find(folder.path("b.HHZ")), c = out.find(folder.path("c.HHZ"));
  ASSERT_NE(c, std::string::npos);
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
  EXPECT_EQ(batch.console.err, "3 exports: 3 converted\n");
}

// Ctrl-C reaches a conversion as Interrupted: here when it creates b's
// second data file. What a finished before is printed, then the summary,
// where c, never started, counts as interrupted; no temporary file is left
// behind.
class InterruptedAt final : public FileSystem {
 public:
  explicit InterruptedAt(std::string name) : name_(std::move(name)) {}
  std::unique_ptr<ByteSource> open_input(const std::string& name) override { return disk_.open_input(name); }
  std::unique_ptr<OutputFile> create_output(const std::string& name) override {
    if (name == name_) throw Interrupted();
    return disk_.create_output(name);
  }

 private:
  DiskFileSystem disk_;
  std::string name_;
};

TEST(Batch, AnInterruptionPrintsWhatFinishedAndTheSummary) {
  testing::TempFolder folder;
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) folder.write(name, two_sets);
  InterruptedAt files(folder.path("b.HHN"));
  RecordingConsole console;
  EXPECT_THROW(run_command_line({"-j", "1", folder.path("a"), folder.path("b"), folder.path("c")}, console, files, {}),
               Interrupted);
  EXPECT_NE(console.out.find(folder.path("a.plp")), std::string::npos);
  EXPECT_EQ(console.out.find(folder.path("b.txt")), std::string::npos);
  // One line says which export stopped where.
  EXPECT_EQ(console.err, folder.path("b.txt") +
                             ": interrupted in set HHN; its files from that set on are not written\n"
                             "3 exports: 1 converted, 2 interrupted\n"
                             "interrupted: " +
                             folder.path("b.txt") + ", " + folder.path("c.txt") + "\n");
  EXPECT_EQ(folder.names(), (Strings{"a.HHN", "a.HHZ", "a.par", "a.plp", "a.txt", "b.HHZ", "b.txt", "c.txt"}));
}

// "No set yet" is a state of its own, so a first set keyed NIL is a set like
// any other when a signal stops it.
TEST(Batch, AnInterruptionInAFirstSetKeyedNilNamesThatSet) {
  testing::TempFolder folder;
  folder.write("site.txt", export_text({{.key = "NIL", .samples = {1, 2}}, {.key = "HHN", .samples = {3}}}));
  InterruptedAt files(folder.path("site.NIL"));
  RecordingConsole console;
  EXPECT_THROW(run_command_line({folder.path("site")}, console, files, {}), Interrupted);
  EXPECT_EQ(console.err,
            folder.path("site.txt") + ": interrupted in set NIL; its files from that set on are not written\n");
  EXPECT_EQ(folder.names(), Strings{"site.txt"});
}

// A report file whose writes fail after its opening text: as a full disk
// fails them, or as a signal does that the write notices (the real write
// looks at the flag before every system call).
class ReportWriteFails final : public FileSystem {
 public:
  enum class Failure { disk_full, signal };
  explicit ReportWriteFails(Failure failure) : failure_(failure) {}
  std::unique_ptr<ByteSource> open_input(const std::string& name) override { return memory.open_input(name); }
  std::unique_ptr<OutputFile> create_output(const std::string& name) override {
    auto file = memory.create_output(name);
    if (name != "report.json") return file;
    return std::make_unique<Failing>(std::move(file), failure_);
  }
  testing::MemoryFileSystem memory;

 private:
  struct Failing final : OutputFile {
    Failing(std::unique_ptr<OutputFile> file, Failure failure) : file_(std::move(file)), failure_(failure) {}
    void write(std::string_view bytes) override {
      if (writes_++ == 0) return file_->write(bytes);
      if (failure_ == Failure::disk_full)
        throw FileError("cannot write report.json: No space left on device", "report.json");
      request_interruption(SIGINT);
      throw Interrupted();
    }
    char* reserve(std::size_t size) override { return file_->reserve(size); }
    void wrote(std::size_t size) override { file_->wrote(size); }
    void write_at(long long offset, std::string_view bytes) override { file_->write_at(offset, bytes); }
    void truncate(long long size) override { file_->truncate(size); }
    std::size_t read_at(long long offset, char* buffer, std::size_t size) override {
      return file_->read_at(offset, buffer, size);
    }
    void commit() override { file_->commit(); }
    std::unique_ptr<OutputFile> file_;
    Failure failure_;
    int writes_ = 0;
  };
  Failure failure_;
};

// The report is written on the thread that prints the batch, while workers
// still convert: its failure is said and fails the call, and a signal ends
// the call as one; neither takes the process down, nor puts a report in place.
TEST(Batch, AReportThatCannotBeWrittenEndsTheCallCleanly) {
  for (const auto failure : {ReportWriteFails::Failure::disk_full, ReportWriteFails::Failure::signal}) {
    const bool disk_full = failure == ReportWriteFails::Failure::disk_full;
    SCOPED_TRACE(disk_full ? "disk full" : "signal");
    ReportWriteFails files(failure);
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) files.memory.files[name] = two_sets;
    RecordingConsole console;
    const Strings arguments{"-j", "1", "--report", "report.json", "a", "b", "c"};  // the memory files take one worker
    if (disk_full) {
      EXPECT_EQ(run_command_line(arguments, console, files, {}), 1);
      EXPECT_NE(console.err.find("cannot write report.json: No space left on device\n"), std::string::npos)
          << console.err;
      EXPECT_EQ(files.memory.files.count("c.plp"), 1u);
    } else {
      // No handler here to take a signal sent to a worker: the workers see the flag.
      const testing::InterruptionReset reset([](NativeThread, int) {});
      EXPECT_THROW(run_command_line(arguments, console, files, {}), Interrupted);
    }
    EXPECT_EQ(files.memory.files.count("report.json"), 0u);
  }
}

// A read that waits until the worker is interrupted, as a pipe or a slow
// mount does: the signal lands just before it blocks, so the first
// interruption is lost and only the one sent again ends the read.
struct BlockedRead {
  std::mutex lock;
  std::condition_variable woken_up;
  bool woken = false;
  int interruptions = 0;
  bool reached_the_reader = true;
#ifdef _WIN32
  unsigned long reader = 0;
#else
  pthread_t reader{};
#endif
};
BlockedRead blocked_read;

void interrupt_the_blocked_read(NativeThread thread, int) {
  std::lock_guard hold(blocked_read.lock);
#ifdef _WIN32
  blocked_read.reached_the_reader &= GetThreadId(static_cast<HANDLE>(thread)) == blocked_read.reader;
#else
  blocked_read.reached_the_reader &= pthread_equal(thread, blocked_read.reader) != 0;
#endif
  if (++blocked_read.interruptions < 2) return;
  blocked_read.woken = true;
  blocked_read.woken_up.notify_all();
}

class WaitingInput final : public FileSystem {
 public:
  std::unique_ptr<ByteSource> open_input(const std::string&) override { return std::make_unique<Source>(); }
  std::unique_ptr<OutputFile> create_output(const std::string& name) override { return memory_.create_output(name); }

 private:
  struct Source final : ByteSource {
    std::size_t read(char*, std::size_t) override {
      std::unique_lock hold(blocked_read.lock);
#ifdef _WIN32
      blocked_read.reader = GetCurrentThreadId();
#else
      blocked_read.reader = pthread_self();
#endif
      request_interruption(SIGINT);
      blocked_read.woken_up.wait(hold, [] { return blocked_read.woken; });
      throw_if_interrupted();  // as the real read does once the system call returns
      return 0;
    }
  };
  testing::MemoryFileSystem memory_;
};

TEST(Batch, AnInterruptionIsSentAgainUntilTheWorkersReadEnds) {
  WaitingInput files;
  RecordingConsole console;
  {
    const testing::InterruptionReset reset(interrupt_the_blocked_read);
    EXPECT_THROW(run_command_line({"site.txt"}, console, files, {}), Interrupted);
  }
  EXPECT_GE(blocked_read.interruptions, 2);
  EXPECT_TRUE(blocked_read.reached_the_reader);
  EXPECT_EQ(console.err, "site.txt: interrupted before its first set; none of its files are written\n");
}

// On Windows, a console opened for chansplit alone asks once at the end;
// one shared with a shell does not. Under Wine the system cannot tell, and
// the console counts as shared.
TEST(WindowsConsole, OkIsAskedOnceWhenTheConsoleIsChansplitsOwn) {
  testing::MemoryFileSystem fs;
  fs.files["a.txt"] = two_sets;
  fs.files["b.txt"] = two_sets;
  for (const bool own : {true, false}) {
    for (const Strings& arguments : {Strings{"a", "b"}, Strings{"-q", "a"}, Strings{"-j", "0", "a"}}) {
      const auto run = run_arguments(arguments, fs, {.ask_before_closing = own}, {""});
      EXPECT_EQ(run.console.questions, own ? 1 : 0);
      const std::string ending = "ok?   ";
      const bool asked = run.console.out.size() >= ending.size() &&
                         run.console.out.compare(run.console.out.size() - ending.size(), ending.size(), ending) == 0;
      EXPECT_EQ(asked, own);
    }
  }
  EXPECT_FALSE(console_is_own());  // a test run shares its console, or runs under Wine
}

TEST(WindowsConsole, ANameTheAnsiCodePageCannotHoldIsNotOpened) {
  testing::MemoryFileSystem fs;
  fs.files["Z?rich.txt"] = two_sets;  // what the mangled name would open
  fs.files["site.txt"] = two_sets;
  for (const Strings& arguments : {Strings{"Z?rich.txt", "site"}, Strings{"Z?rich", "site"}}) {
    fs.created.clear();
    const auto run = run_arguments(arguments, fs, {.unwritable = {arguments[0]}});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.console.err,
              "Z?rich.txt: its name cannot be written in this system's code page, which the parameter files use; it "
              "is not converted\n"
              "2 exports: 1 converted, 1 not converted\n"
              "not converted: Z?rich.txt\n");
    EXPECT_EQ(fs.created, (Strings{"site.par", "site.HHZ", "site.HHN", "site.plp"}));
  }
}

#ifdef _WIN32
// A folder is listed in wide names: one that the ANSI code page, in which
// the files are opened, cannot hold exactly is said and left alone, never
// taken as a look-alike ("Ω.txt" as O.txt, which is another export, or
// "Łódź.txt" as Lódz.txt).
TEST(WindowsConsole, AListedNameTheAnsiCodePageCannotHoldIsSaid) {
  testing::TempFolder folder;
  const std::filesystem::path card(folder.path("card")), only(folder.path("only")), deep(folder.path("deep"));
  std::filesystem::create_directories(card);
  std::filesystem::create_directories(only);
  std::filesystem::create_directories(deep / L"\u03A9");
  folder.write("card/O.txt", two_sets);
  std::ofstream(card / L"\u03A9.txt", std::ios::binary) << two_sets;
  std::ofstream(only / L"\u0141\u00F3d\u017A.txt", std::ios::binary) << two_sets;
  std::ofstream(deep / L"\u03A9" / L"b.txt", std::ios::binary) << two_sets;
  DiskFileSystem disk;
  const std::string said = ": its name cannot be written in this system's code page, which the parameter files use; ";
  const auto run = run_arguments(
      {"-q", "-r", folder.path("card") + "\\", folder.path("only") + "\\", folder.path("deep") + "\\"}, disk);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.console.err, folder.path("card") + "\\?.txt" + said + "it is not converted\n" + folder.path("only") +
                                 "\\?\xF3"
                                 "d?.txt" +
                                 said + "it is not converted\n" + folder.path("deep") + "\\?/" + said +
                                 "its exports are not converted\n");
  EXPECT_TRUE(std::filesystem::exists(card / "O.par"));
  for (const auto& folder_made : {only, deep / L"\u03A9"})
    for (const auto& entry : std::filesystem::directory_iterator(folder_made))
      EXPECT_EQ(entry.path().extension(), ".txt") << entry.path();
}
#endif

}  // namespace
}  // namespace chansplit
