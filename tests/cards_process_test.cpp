// A campaign from several stations' cards, as the program itself meets it
// on real folders: names a recorder writes in upper case, cards whose files
// share names, folders that take no new names, and the summary of it all.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "call/command_line.hpp"
#include "support/export_builder.hpp"
#include "support/program_without_root.hpp"
#include "support/temp_folder.hpp"

namespace chansplit {
namespace {

using Names = std::vector<std::string>;

const std::string two_sets =
    testing::export_text({{.key = "HHZ", .samples = {1, 2, 3}}, {.key = "HHN", .samples = {4, 5}}});

struct Ran {
  int status = -1;  // the exit status, or -1 when the program did not end by itself
  std::string errors;
};

// The program started in `folder` with the arguments (none: the dialogue,
// given `answers`), as nobody when `as_nobody`, so that permission bits hold:
// then a copy nobody can reach where the build folder is closed to others.
Ran run_in(const testing::TempFolder& folder, const Names& arguments, const std::string& answers = "",
           bool as_nobody = false) {
  static const testing::ProgramWithoutRoot without_root;
  const std::string program = as_nobody ? without_root.path : CHANSPLIT_PROGRAM;
  testing::TempFolder logs;
  std::filesystem::permissions(logs.path(""), std::filesystem::perms::all);
  logs.write("answers", answers);
  std::vector<char*> argv{const_cast<char*>("chansplit")};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  const std::string in = logs.path("answers"), err = logs.path("errors");
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    const int input = open(in.c_str(), O_RDONLY);
    const int output = open("/dev/null", O_WRONLY);
    const int errors = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (input < 0 || output < 0 || errors < 0 || dup2(input, 0) < 0 || dup2(output, 1) < 0 || dup2(errors, 2) < 0)
      _exit(126);
    if (as_nobody && getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(125);
    if (chdir(folder.path("").c_str()) != 0) _exit(126);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, logs.read("errors")};
}

void make_card(const testing::TempFolder& folder, const std::string& card, const Names& exports) {
  std::filesystem::create_directories(folder.path(card));
  for (const std::string& name : exports) folder.write(card + "/" + name, two_sets);
}

// A recorder's FAT card on a disk whose names keep their case: 0001 finds
// 0001.TXT, as an argument and in the dialogue, and its files are named 0001.
TEST(Cards, ABaseNameFindsItsExportInAnyCase) {
  const Names written{"0001.HHN", "0001.HHZ", "0001.TXT", "0001.par", "0001.plp"};
  testing::TempFolder folder;
  make_card(folder, "card", {"0001.TXT"});
  Ran ran = run_in(folder, {"card/0001"});
  EXPECT_EQ(ran.status, 0) << ran.errors;
  EXPECT_EQ(folder.names("card"), written);
  // Given both ways, it is one export.
  ran = run_in(folder, {"-q", "card/0001", "card/0001.TXT"});
  EXPECT_EQ(ran.status, 0) << ran.errors;
  EXPECT_EQ(ran.errors,
            "chansplit: card/0001.TXT: the same export as card/0001.TXT, given before; it is converted once\n");

  testing::TempFolder typed;
  make_card(typed, "card", {"0001.TXT"});
  std::filesystem::rename(typed.path("card/0001.TXT"), typed.path("0001.TXT"));
  ran = run_in(typed, {}, "0001\n\n");
  EXPECT_EQ(ran.status, 0) << ran.errors;
  EXPECT_EQ(typed.names(), (Names{"0001.HHN", "0001.HHZ", "0001.TXT", "0001.par", "0001.plp", "card"}));
  // The name with its .txt still gets the hint, which now leads somewhere.
  ran = run_in(typed, {}, "0001.TXT\n\n");
  EXPECT_EQ(ran.status, 1);
  EXPECT_NE(ran.errors.find("0001.TXT.txt"), std::string::npos) << ran.errors;
  EXPECT_NE(ran.errors.find("(type the name without .txt)"), std::string::npos) << ran.errors;
}

// Two names that fit are no answer: none is taken, nothing is written.
TEST(Cards, TwoCaseVariantsAtOnceAreNotGuessedBetween) {
  testing::TempFolder folder;
  make_card(folder, "card", {"0001.TXT", "0001.Txt", "0002.txt"});
  Ran ran = run_in(folder, {"card/0001", "card/0002"});
  EXPECT_EQ(ran.status, 1);
  EXPECT_NE(ran.errors.find("chansplit: card/0001.txt does not exist; card/0001.TXT and card/0001.Txt differ from "
                            "it only in case: give the one you mean\n"),
            std::string::npos)
      << ran.errors;
  EXPECT_EQ(folder.names("card"),
            (Names{"0001.TXT", "0001.Txt", "0002.HHN", "0002.HHZ", "0002.par", "0002.plp", "0002.txt"}));
  testing::TempFolder typed;
  for (const char* name : {"0001.TXT", "0001.Txt", "0001.tXt"}) typed.write(name, two_sets);
  ran = run_in(typed, {}, "0001\n\n");
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(ran.errors,
            "chansplit: 0001.txt does not exist; 0001.TXT, 0001.Txt and 0001.tXt differ from it only in case: give "
            "the one you mean\n");
  EXPECT_EQ(typed.names(), (Names{"0001.TXT", "0001.Txt", "0001.tXt"}));
  // A link under the very name that leads nowhere is that export, said as
  // one that cannot be opened; another spelling is not taken in its place.
  testing::TempFolder dangling;
  make_card(dangling, "card", {"0001.TXT"});
  std::filesystem::create_symlink("gone.txt", dangling.path("card/0001.txt"));
  ran = run_in(dangling, {"card/0001"});
  EXPECT_EQ(ran.status, 1);
  EXPECT_NE(ran.errors.find("cannot open input file card/0001.txt"), std::string::npos) << ran.errors;
  EXPECT_EQ(dangling.names("card"), (Names{"0001.TXT", "0001.txt"}));
}

// Three stations' cards, each numbering its files from 0001, under one
// parent: -r -o keeps each card's folder under the output folder, so none
// meets another; an export directly in the folder argument goes straight in.
TEST(Cards, SeveralCardsUnderOneFolderKeepTheirTreeUnderTheOutputFolder) {
  testing::TempFolder folder;
  for (const char* card : {"camp/card1", "camp/card2", "camp/card3/day 2"})
    make_card(folder, card, {"0001.TXT", "0002.TXT"});
  folder.write("camp/notes.txt", two_sets);
  const Ran ran = run_in(folder, {"-q", "-r", "-o", "converted/", "camp/"});
  EXPECT_EQ(ran.status, 0) << ran.errors;
  EXPECT_EQ(ran.errors, "");
  EXPECT_EQ(folder.names("converted"),
            (Names{"card1", "card2", "card3", "notes.HHN", "notes.HHZ", "notes.par", "notes.plp"}));
  const Names written{"0001.HHN", "0001.HHZ", "0001.par", "0001.plp", "0002.HHN", "0002.HHZ", "0002.par", "0002.plp"};
  for (const char* card : {"converted/card1", "converted/card2", "converted/card3/day 2"})
    EXPECT_EQ(folder.names(card), written) << card;
  EXPECT_EQ(folder.names("converted/card3"), Names{"day 2"});
  // The parameter files name the data files beside them.
  EXPECT_EQ(folder.read("converted/card2/0001.par").substr(0, 19), "fil  0001.HHZ 0001w");
  EXPECT_EQ(folder.names("camp/card1"), (Names{"0001.TXT", "0002.TXT"}));
  // A card of which nothing is written leaves no folder under the output folder.
  make_card(folder, "camp/card4", {});
  folder.write("camp/card4/notes.TXT", "no export");
  const Ran nothing = run_in(folder, {"-q", "-r", "-o", "again/", "camp/"});
  EXPECT_EQ(nothing.status, 1);
  EXPECT_EQ(folder.names("again"),
            (Names{"card1", "card2", "card3", "notes.HHN", "notes.HHZ", "notes.par", "notes.plp"}));
  // The report is compared with the files of each export's own subfolder.
  const Ran clash = run_in(folder, {"-r", "-o", "converted/", "--report", "converted/card2/0002.par", "camp/"});
  EXPECT_EQ(clash.status, 2);
  EXPECT_EQ(clash.errors.find("chansplit: the report converted/card2/0002.par could be one of the files that "
                              "converting camp/card2/0002.TXT writes"),
            0u)
      << clash.errors;
}

// The tree's subfolders are made later: card1/ and CARD1/ are told apart
// by their paths, but where the output disk ignores case they become one,
// so their exports are converted as one group, whose record catches files
// that meet. Other cards stay apart.
TEST(Cards, SubfoldersThatDifferOnlyInCaseAreConvertedAsOneGroup) {
  const auto exports = distinct_exports({"camp/card1/0001.TXT", "camp/CARD1/0001.TXT", "camp/card2/0001.TXT"},
                                        "converted/", nullptr, nullptr, {"card1/", "CARD1/", "card2/"});
  ASSERT_EQ(exports.size(), 3u);
  EXPECT_EQ(exports[1].job.output_folder, "converted/CARD1/");
  EXPECT_EQ(exports[1].refusal, "");
  EXPECT_EQ(exports[0].group, 0u);
  EXPECT_EQ(exports[1].group, 0u);
  EXPECT_EQ(exports[2].group, 2u);
}

// Cards given one by one with one -o still meet there: each later export
// of a name is said once with the way out, still read and checked, so its
// damage is said, and nothing of it is written; its record holds the
// collision. The first card's files are as it alone would write them.
TEST(Cards, CardsGivenOneByOneCollideAndAreOnlyChecked) {
  testing::TempFolder folder;
  make_card(folder, "card1", {"0001.TXT"});
  make_card(folder, "card2", {"0001.TXT", "0002.TXT"});
  folder.write("card2/0001.TXT", testing::export_text({{.key = "HHZ", .samples = {1, 2, 3}, .rate = "0"},
                                                       {.key = "HHN", .samples = {4, 5}}}));
  const std::string way_out =
      ", given before, so it is only read and checked, and nothing of it is written; give each card its own -o "
      "folder, or put the cards in one folder and use -r\n";
  for (const bool check : {true, false}) {
    SCOPED_TRACE(check);
    Names arguments{"-q", "--report", "report.json", "-o", "converted", "card1", "card2"};
    if (check) arguments.insert(arguments.begin(), "--check");
    const Ran ran = run_in(folder, arguments);
    EXPECT_EQ(ran.status, 1);
    const std::string collision = "chansplit: card2/0001.TXT: its files would be those of card1/0001.TXT" + way_out;
    EXPECT_EQ(ran.errors.find(collision), 0u) << ran.errors;
    EXPECT_NE(ran.errors.find("chansplit: card2/0001.TXT line 17: the rate line gives no positive sampling rate; "
                              "set HHZ is not written\n"),
              std::string::npos)
        << ran.errors;
    EXPECT_EQ(ran.errors.find("card2/0002.TXT: its files"), std::string::npos) << ran.errors;
    EXPECT_NE(ran.errors.find(check ? "chansplit: 3 exports: 2 would be converted, 1 would not be converted\n"
                                    : "chansplit: 3 exports: 2 converted, 1 not converted\n"),
              std::string::npos)
        << ran.errors;
    const auto report = nlohmann::json::parse(folder.read("report.json"));
    ASSERT_EQ(report["exports"].size(), 3u);
    const auto& collided = report["exports"][1];
    EXPECT_EQ(collided["export"], "card2/0001.TXT");
    EXPECT_EQ(collided["outcome"], "not converted");
    ASSERT_GE(collided["problems"].size(), 2u);
    EXPECT_EQ(collided["problems"][0]["kind"], "collision");
    EXPECT_EQ(collided["problems"][1]["kind"], "refusal");
    EXPECT_EQ(collided["sets"], nlohmann::json::array());
    if (check) {
      EXPECT_EQ(folder.names(), (Names{"card1", "card2", "report.json"}));  // the check goes first
    }
  }
  EXPECT_EQ(folder.names("converted"),
            (Names{"0001.HHN", "0001.HHZ", "0001.par", "0001.plp", "0002.HHN", "0002.HHZ", "0002.par", "0002.plp"}));
  // card1's 0001, both sets of it, not card2's, which would have only HHN.
  std::string second = folder.read("converted/0002.par");
  for (std::size_t at; (at = second.find("0002")) != std::string::npos;) second.replace(at, 4, "0001");
  EXPECT_EQ(folder.read("converted/0001.par"), second);
}

// Every file below `inside`, as paths relative to it, in byte order.
Names tree(const testing::TempFolder& folder, const std::string& inside) {
  Names found;
  if (!std::filesystem::exists(folder.path(inside))) return found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.path(inside)))
    if (!entry.is_directory())
      found.push_back(std::filesystem::relative(entry.path(), folder.path(inside)).generic_string());
  std::sort(found.begin(), found.end());
  return found;
}

// What a call says of each export it reaches, and where their files go.
struct ReachCase {
  std::string name;
  Names arguments;  // -q and --report report.json come first
  int status;
  std::string errors;
  Names written;  // below out/
  Names records;  // the report's problems, the call's then each export's: "kind file set"
};

std::vector<ReachCase> reach_cases() {
  const std::string same = ", given before; it is converted once\n";
  const Names one{"0001.HHN", "0001.HHZ", "0001.par", "0001.plp"};
  const auto in = [](const std::string& folder, const Names& names) {
    Names paths;
    for (const std::string& name : names) paths.push_back(folder + name);
    return paths;
  };
  Names both = in("a/day1/", {"0002.HHN", "0002.HHZ", "0002.par", "0002.plp"});
  for (const std::string& path : in("a/day1/x/", one)) both.push_back(path);
  Names apart = in("", {"0002.HHN", "0002.HHZ", "0002.par", "0002.plp"});
  for (const std::string& path : in("a/day1/x/", one)) apart.push_back(path);
  return {
      // The first argument that reaches an export decides where its files go.
      {"a folder and a subfolder of it",
       {"-r", "-o", "out", "camp", "camp/a"},
       0,
       "chansplit: camp/a/day1/0002.TXT: the same export as camp/a/day1/0002.TXT" + same +
           "chansplit: camp/a/day1/x/0001.TXT: the same export as camp/a/day1/x/0001.TXT" + same,
       both,
       {"duplicate camp/a/day1/0002.TXT -", "duplicate camp/a/day1/x/0001.TXT -"}},
      {"a file, then its folder's parent",
       {"-o", "out", "camp/a/day1/0002.TXT", "-r", "camp/"},
       0,
       "chansplit: camp/a/day1/0002.TXT: the same export as camp/a/day1/0002.TXT" + same,
       apart,
       {"duplicate camp/a/day1/0002.TXT -"}},
      // -r is in use: the way out leaves it out.
      {"two campaigns holding the same card",
       {"-r", "-o", "out", "campA", "campB"},
       1,
       "chansplit: campB/card1/0001.TXT: its files would be those of campA/card1/0001.TXT, given before, so it is "
       "only read and checked, and nothing of it is written; give each card its own -o folder, or put the cards in "
       "one folder\n"
       "chansplit: 2 exports: 1 converted, 1 not converted\n"
       "chansplit: not converted: campB/card1/0001.TXT\n",
       in("card1/", one),
       {"collision campB/card1/0001.TXT -", "collision campB/card1/0001.TXT -"}},  // the call's, the export's
      // Opening a named pipe would wait for a writer.
      {"a named pipe named like an export",
       {"-o", "out", "field"},
       1,
       "chansplit: field/x.txt: not a regular file; it is not converted\n",
       {"a.HHN", "a.HHZ", "a.par", "a.plp"},
       {"skipped field/x.txt -"}},
      // The name is at fault, not a set: the export's own place.
      {"a base name with a blank, checked",
       {"--check", "-o", "out", "my site.txt"},
       1,
       "chansplit: my site.txt: the base name \"my site\" holds a blank, and the SEIFE filter program reads a fil "
       "line's names only up to a blank; the files would be written as typed; rename the export without blanks\n",
       {},
       {"blank-name my site.txt -"}},
  };
}

TEST(Cards, EveryExportReachedIsConvertedOnceOrSaid) {
  for (const ReachCase& c : reach_cases()) {
    SCOPED_TRACE(c.name);
    testing::TempFolder folder;
    make_card(folder, "camp/a/day1", {"0002.TXT"});
    make_card(folder, "camp/a/day1/x", {"0001.TXT"});
    make_card(folder, "campA/card1", {"0001.TXT"});
    make_card(folder, "campB/card1", {"0001.TXT"});
    make_card(folder, "field", {"a.txt"});
    ASSERT_EQ(mkfifo(folder.path("field/x.txt").c_str(), 0666), 0);
    folder.write("my site.txt", two_sets);
    Names arguments{"-q", "--report", "report.json"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const Ran ran = run_in(folder, arguments);
    EXPECT_EQ(ran.status, c.status);
    EXPECT_EQ(ran.errors, c.errors);
    EXPECT_EQ(tree(folder, "out"), c.written);
    const auto report = nlohmann::json::parse(folder.read("report.json"));
    Names records;
    const auto record = [&](const nlohmann::json& problem) {
      records.push_back(problem["kind"].get<std::string>() + " " + problem["file"].get<std::string>() + " " +
                        (problem["set"].is_null() ? "-" : problem["set"].get<std::string>()));
    };
    for (const auto& problem : report["problems"]) record(problem);
    for (const auto& converted : report["exports"])
      for (const auto& problem : converted["problems"]) record(problem);
    EXPECT_EQ(records, c.records);
  }
}

// A read-only card without -o: one line for the card, with the way out, in
// place of one failure per export; each export's record says it too; a
// check says the same. The other card is converted. Run as nobody, whom
// permissions bind.
TEST(CardsPrivileged, AFolderThatTakesNoNewNamesIsSaidOnce) {
  if (const testing::ProgramWithoutRoot program; program.path.empty()) GTEST_SKIP() << program.why_not;
  testing::TempFolder folder;
  std::filesystem::permissions(folder.path(""), std::filesystem::perms::all);
  make_card(folder, "card1", {"0001.TXT"});
  make_card(folder, "card2", {"0001.TXT", "0002.TXT", "0003.TXT"});
  std::filesystem::permissions(folder.path("card1"), std::filesystem::perms::all);
  std::filesystem::permissions(folder.path("card2"), std::filesystem::perms(0555));
  const std::string said =
      "chansplit: card2/: cannot create files here (Permission denied); its 3 exports are not converted; -o DIR "
      "writes the files elsewhere\n";
  for (const bool check : {false, true}) {
    SCOPED_TRACE(check);
    Names arguments{"-q", "--report", "report.json", "card1/", "card2/"};
    if (check) arguments.insert(arguments.begin(), "--check");
    const Ran ran = run_in(folder, arguments, "", true);
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(ran.errors, said + "chansplit: 4 exports: 1 " +
                              (check ? "would be converted, 3 would not be" : "converted, 3 not") +
                              " converted\nchansplit: " + (check ? "would not be" : "not") +
                              " converted: card2/0001.TXT, card2/0002.TXT, card2/0003.TXT\n");
    const auto report = nlohmann::json::parse(folder.read("report.json"));
    ASSERT_EQ(report["exports"].size(), 4u);
    EXPECT_EQ(report["problems"].size(), 1u);
    EXPECT_EQ(report["totals"]["problems"], nlohmann::json({{"file", 3}}));  // one for each export
    for (std::size_t i = 1; i < 4; ++i) {
      EXPECT_EQ(report["exports"][i]["outcome"], "not converted");
      ASSERT_EQ(report["exports"][i]["problems"].size(), 1u);
      EXPECT_EQ(report["exports"][i]["problems"][0]["message"], report["problems"][0]["message"]);
      EXPECT_EQ(report["exports"][i]["problems"][0]["file"], report["exports"][i]["export"]);
    }
  }
  EXPECT_EQ(folder.names("card2"), (Names{"0001.TXT", "0002.TXT", "0003.TXT"}));
  EXPECT_EQ(folder.names("card1"), (Names{"0001.HHN", "0001.HHZ", "0001.TXT", "0001.par", "0001.plp"}));
  // With -o a folder made there takes the files.
  const Ran elsewhere = run_in(folder, {"-q", "-o", "converted", "card2/"}, "", true);
  EXPECT_EQ(elsewhere.status, 0) << elsewhere.errors;
  EXPECT_EQ(folder.names("converted").size(), 12u);
}

// The summary by outcome: counts, then each group but converted, ten paths
// at most; a check says what would be.
TEST(Cards, TheSummaryGroupsTheExportsByOutcome) {
  testing::TempFolder folder;
  make_card(folder, "card", {"a.txt", "b.txt"});
  folder.write("card/c.txt", testing::export_text({{.key = "HHZ", .samples = {1, 2}},
                                                   {.key = "HHZ", .samples = {3}, .start = "10:23:50.000"}}));
  Names notes;
  for (char name = 'd'; name <= 'o'; ++name) {
    notes.push_back(std::string("card/") + name + ".txt");
    folder.write(notes.back(), "notes, no export");
  }
  std::string listed;
  for (std::size_t i = 0; i < 10; ++i) listed += (i == 0 ? "" : ", ") + notes[i];
  for (const bool check : {false, true}) {
    SCOPED_TRACE(check);
    Names arguments{"-q", "card/"};
    if (check) arguments.insert(arguments.begin(), "--check");
    const Ran ran = run_in(folder, arguments);
    EXPECT_EQ(ran.status, 1);
    const std::string summary = ran.errors.substr(ran.errors.find("chansplit: 15 exports"));
    EXPECT_EQ(summary, check ? "chansplit: 15 exports: 2 would be converted, 1 would be converted with warnings, "
                               "12 would not be converted\n"
                               "chansplit: would be converted with warnings: card/c.txt\n"
                               "chansplit: would not be converted: " +
                                   listed + " and 2 more\n"
                             : "chansplit: 15 exports: 2 converted, 1 converted with warnings, 12 not converted\n"
                               "chansplit: converted with warnings: card/c.txt\n"
                               "chansplit: not converted: " +
                                   listed + " and 2 more\n");
  }
}

}  // namespace
}  // namespace chansplit
