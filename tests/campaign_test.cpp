// A campaign on real folders: an output folder, folders as arguments.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "call/command_line.hpp"
#include "io/system_features.hpp"
#include "support/export_builder.hpp"
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "support/as_nobody.hpp"
#endif
#include "support/memory_files.hpp"
#include "support/run_harness.hpp"
#include "support/temp_folder.hpp"

namespace chansplit {
namespace {

using Strings = std::vector<std::string>;
using testing::export_text;

// Converted without a plot, this export gives four files: two data files, a .par and a .plp. The
// counts of names in the tests below build on that.
const std::string two_sets = export_text({{.key = "HHZ", .samples = {1, 2, 3}}, {.key = "HHN", .samples = {4, 5}}});

using testing::Call;

Call call(const Strings& arguments) { return testing::call_on_disk(arguments); }

TEST(OutputFolder, EveryFileGoesIntoANewNestedFolder) {
  testing::TempFolder folder;
  std::filesystem::create_directories(folder.path("field"));
  folder.write("field/site.txt", two_sets);
  // Neither `out` nor `day 1` exists yet; the path also holds a blank and ends in a slash.
  const Call run = call({"--plot", "-o", folder.path("out/day 1/"), folder.path("field/site.txt")});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(folder.names("field"), Strings{"site.txt"});  // not even a temporary
  EXPECT_EQ(folder.names("out/day 1"), (Strings{"site.HHN", "site.HHZ", "site.par", "site.plp", "site.svg"}));
  // The parameter files name the data files beside them, as in the dialogue.
  const auto alone = testing::run_export(two_sets);
  // The .svg is not compared, since the run beside it was not asked for a plot. with_lf() keeps a
  // platform's line ends on disk from counting as a difference.
  for (const char* name : {"site.HHZ", "site.HHN", "site.par", "site.plp"})
    EXPECT_EQ(testing::with_lf(folder.read(std::string("out/day 1/") + name)), alone.files.at(name)) << name;
  EXPECT_NE(run.out.find("Parameter file for SEIFE was built:    " + folder.path("out/day 1/site.par")),
            std::string::npos);
}

// The inputs lie in different folders and clash only through the shared output folder. The second
// is refused with a message that names both, the first is still converted, and the status is 1.
TEST(OutputFolder, TwoExportsOfOneBaseNameCollideThere) {
  testing::TempFolder folder;
  for (const char* day : {"a", "b"}) {
    std::filesystem::create_directories(folder.path(day));
    folder.write(std::string(day) + "/site.txt", two_sets);
  }
  const Call run = call({"--output-dir", folder.path("out"), folder.path("a/site.txt"), folder.path("b/site.txt")});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find(folder.path("b/site.txt") + ": its files would be those of " + folder.path("a/site.txt")),
            std::string::npos)
      << run.err;
  EXPECT_EQ(folder.names("out"), (Strings{"site.HHN", "site.HHZ", "site.par", "site.plp"}));
}

TEST(OutputFolder, AFileInThePathIsSaidAndNothingIsConverted) {
  testing::TempFolder folder;
  folder.write("site.txt", two_sets);
  folder.write("taken", "");
  const Call run = call({"-o", folder.path("taken/out"), folder.path("site.txt")});
  EXPECT_EQ(run.status, 1);
  // The message names `taken`, the part of the path that is a file, and not the whole `taken/out`.
  EXPECT_EQ(run.err, "cannot create folder " + folder.path("taken") + ": Not a directory\n");
  EXPECT_EQ(folder.names(), (Strings{"site.txt", "taken"}));
}

// a.txt, B.TXT, notes.md and a subfolder with its own export.
void campaign_folder(const testing::TempFolder& folder) {
  std::filesystem::create_directories(folder.path("field/sub"));
  // B.TXT has its ending in capitals and must still be taken as an export.
  for (const char* name : {"field/a.txt", "field/B.TXT", "field/sub/c.txt"}) folder.write(name, two_sets);
  folder.write("field/notes.md", "not an export");
}

TEST(FolderArgument, TakesItsExportsInByteOrderAndRecursesOnlyWhenAsked) {
  for (const bool recursive : {false, true}) {
    SCOPED_TRACE(recursive);
    testing::TempFolder folder;
    campaign_folder(folder);
    Strings arguments{"-j", "1", folder.path("field")};
    if (recursive) arguments.insert(arguments.begin(), "-r");
    const Call run = call(arguments);
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string field = folder.path("field/");
    const std::size_t b = run.out.find("samples read from file " + field + "B.TXT");
    const std::size_t a = run.out.find("samples read from file " + field + "a.txt");
    EXPECT_LT(b, a);  // 'B' sorts before 'a'
    EXPECT_NE(a, std::string::npos);
    EXPECT_EQ(folder.names("field"), (Strings{"B.HHN", "B.HHZ", "B.TXT", "B.par", "B.plp", "a.HHN", "a.HHZ", "a.par",
                                              "a.plp", "a.txt", "notes.md", "sub"}));
    EXPECT_EQ(folder.names("field/sub").size(), recursive ? 5u : 1u);
    EXPECT_EQ(run.err, recursive ? "3 exports: 3 converted\n" : "2 exports: 2 converted\n");
  }
}

#ifndef _WIN32  // Wine makes no symbolic links
TEST(FolderArgument, LinksAreFollowedToFilesButNotToFoldersBelow) {
  testing::TempFolder folder;
  campaign_folder(folder);
  std::filesystem::create_directory_symlink(folder.path("field/sub"), folder.path("field/again"));
  std::filesystem::create_directories(folder.path("elsewhere"));
  folder.write("elsewhere/x.txt", two_sets);
  std::filesystem::create_symlink(folder.path("elsewhere/x.txt"), folder.path("field/linked.txt"));
  std::filesystem::create_directory_symlink(folder.path("field"), folder.path("card"));
  const Call run = call({"-r", "-q", folder.path("card/")});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(folder.names("field/sub").size(), 5u);
  EXPECT_EQ(folder.names("field").size(), 18u);  // the linked export's files too
}

// A name ending in .txt whose kind cannot be told (a dangling or looping
// link) is tried as an export, so its error is said, as for an argument.
TEST(FolderArgument, ALinkLeadingNowhereIsTriedAndSaid) {
  testing::TempFolder folder;
  campaign_folder(folder);
  std::filesystem::create_symlink("missing.txt", folder.path("field/dangling.txt"));
  std::filesystem::create_symlink("loop.txt", folder.path("field/loop.txt"));
  for (const bool check : {true, false}) {
    Strings arguments{"-q", "-r", folder.path("field")};
    if (check) arguments.insert(arguments.begin(), "--check");
    const Call run = call(arguments);
    EXPECT_EQ(run.status, 1);
    const std::string field = folder.path("field/");
    EXPECT_EQ(run.err, "cannot open input file " + field + "dangling.txt: No such file or directory\n" +
                           "cannot open input file " + field + "loop.txt: Too many levels of symbolic links\n" +
                           (check ? "5 exports: 3 would be converted, 2 would not be converted\n"
                                    "would not be converted: "
                                  : "5 exports: 3 converted, 2 not converted\n"
                                    "not converted: ") +
                           field + "dangling.txt, " + field + "loop.txt\n");
  }
  EXPECT_EQ(folder.names("field/sub").size(), 5u);
}

#ifndef _WIN32
// A subfolder whose path is longer than the system looks at (PATH_MAX) is
// known as a folder only by its listing: it is said, with the system's
// reason, and the exports above it are converted.
TEST(FolderArgument, ASubfolderTooDeepToLookAtIsSaid) {
  testing::TempFolder folder;
  campaign_folder(folder);
  const std::string level(200, 'd');
  int fd = ::open(folder.path("field/sub").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  std::string deep = "field/sub/";
  for (int i = 0; i < 25; ++i) {  // 25 x 201 characters: past 4096
    ASSERT_EQ(::mkdirat(fd, level.c_str(), 0755), 0);
    const int below = ::openat(fd, level.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(fd);
    ASSERT_GE(fd = below, 0);
    deep += level + "/";
  }
  const int file = ::openat(fd, "bottom.txt", O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(file, 0);
  ASSERT_EQ(::write(file, two_sets.data(), two_sets.size()), static_cast<ssize_t>(two_sets.size()));
  ::close(file);
  ::close(fd);
  const Call run = call({"-q", "-r", folder.path("field")});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find(": cannot be listed: File name too long; its exports are not converted\n"), std::string::npos)
      << run.err;
  EXPECT_EQ(run.err.find("no export in this folder"), std::string::npos) << run.err;
  EXPECT_EQ(folder.names("field/sub").size(), 6u);  // c.txt's files too
  EXPECT_EQ(folder.names("field").size(), 12u);
}
#endif

// As nobody, whom permissions bind: a subfolder that cannot be listed (mode
// 000) or entered (mode 644) is said, and every other export is converted,
// in a check as in the conversion.
TEST(FolderArgumentPrivileged, ASubfolderThatCannotBeListedIsSaidAndTheRestIsConverted) {
  if (!testing::can_run_as_nobody()) GTEST_SKIP() << "the tests do not run as root";
  testing::TempFolder folder;
  campaign_folder(folder);
  for (const char* name : {"field/closed", "field/unentered"}) {
    std::filesystem::create_directories(folder.path(name));
    folder.write(std::string(name) + "/x.txt", two_sets);
  }
  for (const char* name : {"", "field", "field/sub"}) ASSERT_EQ(chmod(folder.path(name).c_str(), 0777), 0);
  ASSERT_EQ(chmod(folder.path("field/closed").c_str(), 0), 0);
  ASSERT_EQ(chmod(folder.path("field/unentered").c_str(), 0644), 0);
  const std::string field = folder.path("field/");
  std::optional<Call> said[2];
  for (const bool check : {true, false}) {
    Strings arguments{"-q", "-r", "--report", folder.path(check ? "check.json" : "real.json"), folder.path("field")};
    if (check) arguments.insert(arguments.begin(), "--check");
    said[check] = testing::call_as_nobody(arguments);
    if (!said[check]) GTEST_SKIP() << "no child can run as nobody here";
    EXPECT_EQ(said[check]->status, 1);
    for (const char* name : {"closed/", "unentered/"})
      EXPECT_NE(said[check]->err.find(field + name +
                                      ": cannot be listed: Permission denied; its exports are not "
                                      "converted\n"),
                std::string::npos)
          << said[check]->err;
  }
  EXPECT_EQ(said[1]->err, said[0]->err);
  EXPECT_EQ(folder.names("field/sub").size(), 5u);
  EXPECT_EQ(folder.names("field").size(), 14u);  // a.txt's and B.TXT's files too
  const auto kinds = [&](const std::string& report) {
    std::string all;
    const nlohmann::json json = nlohmann::json::parse(folder.read(report));
    for (const auto& problem : json["problems"]) all += problem["kind"].get<std::string>() + " ";
    return all;
  };
  EXPECT_EQ(kinds("real.json"), "skipped skipped ");
  EXPECT_EQ(kinds("check.json"), kinds("real.json"));
  for (const char* name : {"field/closed", "field/unentered"}) chmod(folder.path(name).c_str(), 0755);
}
#endif

// An argument may leave off .txt, so `field` fits both the folder and field.txt. The run then
// stops with status 2 before it converts anything, and a slash at the end settles the choice for
// the folder.
TEST(FolderArgument, ANameThatIsAFolderAndAnExportIsAUsageError) {
  testing::TempFolder folder;
  campaign_folder(folder);
  folder.write("field.txt", two_sets);
  const Call ambiguous = call({folder.path("field")});
  EXPECT_EQ(ambiguous.status, 2);
  EXPECT_NE(ambiguous.err.find("give " + folder.path("field") + "/ for the folder or " + folder.path("field") +
                               ".txt for the export"),
            std::string::npos)
      << ambiguous.err;
  EXPECT_EQ(folder.names("field").size(), 4u);  // nothing converted

  const Call as_folder = call({"-q", folder.path("field/")});
  EXPECT_EQ(as_folder.status, 0) << as_folder.err;
  EXPECT_EQ(folder.names().size(), 2u);  // field.txt was not converted
}

// x.txt lies in a subfolder and does not count without -r. A folder with nothing to convert ends
// with status 1, not with the 2 of a usage error.
TEST(FolderArgument, AFolderWithoutExportsIsSaid) {
  testing::TempFolder folder;
  std::filesystem::create_directories(folder.path("empty/sub"));
  folder.write("empty/notes.md", "");
  folder.write("empty/sub/x.txt", two_sets);
  const Call run = call({folder.path("empty")});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, folder.path("empty") + ": no export in this folder (no file whose name ends in .txt)\n");
  EXPECT_EQ(run.out, "");
}

// Everything below `root`, each path with its bytes, in order: a listing
// that any created, changed or removed file or folder changes.
std::string listing(const std::string& root) {
  std::vector<std::string> entries;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    const std::string name = std::filesystem::relative(entry.path(), root).generic_string();
    entries.push_back(entry.is_directory() ? name + "/" : name + ": " + testing::file_bytes(entry.path().string()));
  }
  // The iterator gives entries in no specified order, so two listings of an unchanged tree need
  // sorting to compare equal.
  std::sort(entries.begin(), entries.end());
  std::string all;
  for (const std::string& entry : entries) all += entry + "\n";
  return all;
}

// The search goes on behind the inserted text, so a `to` that contains `from` is not replaced
// again without end. `from` must not be empty, as it would be found at each position.
std::string replaced_all(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
  return text;
}

// A check reads and says everything a conversion would, with the same status,
// and leaves every byte and name as it was; the conversion then does as said.
TEST(Check, SaysWhatAConversionWouldDoAndWritesNothing) {
  testing::TempFolder folder;
  campaign_folder(folder);
  folder.write("field/damaged.txt", export_text({{.key = "BAD", .samples = {1}, .rate = "0"},
                                                 {.key = "HHZ", .samples = {1, 2}},
                                                 {.key = "HHZ", .samples = {3}, .start = "10:23:50.000"}}));
  folder.write("field/a.HHZ", "an older file");
  for (const Strings& options : {Strings{}, Strings{"--plot", "-o", folder.path("out/new")}}) {
    SCOPED_TRACE(options.size());
    Strings arguments = options;
    arguments.insert(arguments.end(), {"-j", "2", "-r", folder.path("field")});
    const std::string before = listing(folder.path(""));
    Strings checking = arguments;
    checking.insert(checking.begin(), "--check");
    const Call check = call(checking);
    EXPECT_EQ(listing(folder.path("")), before);
    const Call real = call(arguments);
    EXPECT_EQ(real.status, 1);
    EXPECT_EQ(check.status, real.status);
    // The summary says what would be.
    EXPECT_NE(check.err.find("4 exports: 3 would be converted, 1 would be converted with warnings\n"
                             "would be converted with warnings: " +
                             folder.path("field/damaged.txt") + "\n"),
              std::string::npos)
        << check.err;
    EXPECT_EQ(replaced_all(check.err, "would be converted", "converted"), real.err);
    std::string said = check.out;
    for (const auto& [would, was] : {std::pair<std::string, std::string>{"data would be written", "data were written"},
                                     {"would be built", "was built"},
                                     {"would be drawn", "was drawn"}})
      said = replaced_all(said, would, was);
    EXPECT_EQ(said, real.out);
    EXPECT_NE(check.out.find("Parameter file for SEIFE would be built:    "), std::string::npos);
    EXPECT_NE(listing(folder.path("")), before);
  }
}

#ifndef _WIN32
// A check asks what the conversion asks, without creating anything, and so
// gives its status and messages, "would" where the conversion says "was".
struct CheckCase {
  std::string name;
  std::function<void(const testing::TempFolder&)> arrange;
  Strings arguments;  // folder.path() of each; "-o" and its folder before the exports
  int status;
  bool as_nobody = false;
};

std::vector<CheckCase> check_cases() {
  const std::string case_pair = export_text({{.key = "HHZ", .samples = {1, 2}}, {.key = "hhz", .samples = {3}}});
  return {
      // Names differ by case on ext4: found from a name that exists in the
      // other case, where a conversion creates a file to ask.
      {"keys HHZ and hhz into an existing output folder",
       [=](const testing::TempFolder& folder) {
         folder.write("site.txt", case_pair);
         std::filesystem::create_directory(folder.path("out"));
       },
       {"-o", "out/", "site.txt"},
       0},
      {"keys HHZ and hhz into a new output folder",
       [=](const testing::TempFolder& folder) { folder.write("site.txt", case_pair); },
       {"-o", "new/deep/", "site.txt"},
       0},
      // mkdir -p finds the name taken.
      {"an output folder through a dangling link",
       [](const testing::TempFolder& folder) {
         folder.write("site.txt", two_sets);
         std::filesystem::create_symlink("nowhere", folder.path("out"));
       },
       {"-o", "out/day/", "site.txt"},
       1},
      {"an output folder through a link to a folder",
       [](const testing::TempFolder& folder) {
         folder.write("site.txt", two_sets);
         std::filesystem::create_directory(folder.path("there"));
         std::filesystem::create_directory_symlink("there", folder.path("out"));
       },
       {"-o", "out/day/", "site.txt"},
       0},
      {"a folder named like a data file",
       [](const testing::TempFolder& folder) {
         folder.write("a.txt", two_sets);
         std::filesystem::create_directory(folder.path("a.HHZ"));
       },
       {"a.txt"},
       1},
      // Files root wrote, replaced by nobody: write-protected ones, and in a
      // folder with the sticky bit, ones only their owner may replace.
      {"outputs owned by root",
       [](const testing::TempFolder& folder) {
         folder.write("site.txt", two_sets);
         ASSERT_EQ(call({"-q", folder.path("site.txt")}).status, 0);
       },
       {"site.txt"},
       1,
       true},
      {"outputs owned by root in a sticky folder",
       [](const testing::TempFolder& folder) {
         folder.write("site.txt", two_sets);
         ASSERT_EQ(call({"-q", folder.path("site.txt")}).status, 0);
         for (const char* name : {"site.HHZ", "site.HHN", "site.par", "site.plp"})
           ASSERT_EQ(chmod(folder.path(name).c_str(), 0666), 0);
         ASSERT_EQ(chmod(folder.path("").c_str(), 01777), 0);
       },
       {"site.txt"},
       1,
       true},
  };
}

// Each case with and without --check, the check first.
void expect_check_as_conversion(bool as_nobody) {
  if (as_nobody && !testing::can_run_as_nobody()) GTEST_SKIP() << "the tests do not run as root";
  for (const CheckCase& c : check_cases()) {
    if (c.as_nobody != as_nobody) continue;
    // Without unnamed files the control file's named temporary meets root's
    // protected file as the export is opened and stops it, where the check
    // (and the unnamed file) refuse each set as it is written.
    if (!CHANSPLIT_UNNAMED_FILES && std::string(c.name).rfind("outputs owned by root", 0) == 0) continue;
    SCOPED_TRACE(c.name);
    testing::TempFolder folder;
    ASSERT_EQ(chmod(folder.path("").c_str(), 0777), 0);
    c.arrange(folder);
    Strings arguments;
    for (const std::string& argument : c.arguments)
      arguments.push_back(argument.rfind('-', 0) == 0 ? argument : folder.path(argument));
    Strings checking = arguments;
    checking.insert(checking.begin(), "--check");
    const std::string before = listing(folder.path(""));
    const auto run = [&](const Strings& call_arguments) -> std::optional<Call> {
      if (as_nobody) return testing::call_as_nobody(call_arguments);
      return call(call_arguments);
    };
    const std::optional<Call> check = run(checking);
    if (!check) GTEST_SKIP() << "no child can run as nobody here";
    EXPECT_EQ(listing(folder.path("")), before);
    const std::optional<Call> real = run(arguments);
    ASSERT_TRUE(real);
    EXPECT_EQ(real->status, c.status) << real->err;
    EXPECT_EQ(check->status, real->status);
    EXPECT_EQ(check->err, real->err);
    std::string said = check->out;
    for (const auto& [would, was] : {std::pair<std::string, std::string>{"data would be written", "data were written"},
                                     {"would be built", "was built"},
                                     {"would be drawn", "was drawn"}})
      said = replaced_all(said, would, was);
    EXPECT_EQ(said, real->out);
  }
}

TEST(Check, AsksWhatTheConversionAsks) { expect_check_as_conversion(false); }

TEST(CheckPrivileged, AsksWhatTheConversionAsksAsNobody) { expect_check_as_conversion(true); }
#endif

}  // namespace
}  // namespace chansplit
