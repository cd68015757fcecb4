// Whole conversions in memory: the dialogue, every file's bytes, the exit status.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <numeric>
#include <set>
#include <string>
#include <vector>

#include "conversion/export_record.hpp"
#include "io/system_features.hpp"
#include "support/export_builder.hpp"
#include "support/output_namings.hpp"
#include "support/run_harness.hpp"
#include "support/temp_folder.hpp"
#include "taurus/channel_set.hpp"

#ifdef __linux__
#include <fcntl.h>
#include <unistd.h>

#include "support/exfat_card.hpp"
#endif

namespace chansplit {
namespace {

using testing::export_text;
using testing::run_export;
using testing::TestBlock;

TEST(Run, TypicalExportByteForByte) {
  const auto run = run_export(export_text({
      {.key = "HHZ", .samples = {1, 2, 3, 4, 5, 6, 7}, .start = "10:23:45.250", .end = "10:23:45.310"},
      {.key = "HHZ", .samples = {-56.6, 0.5}, .start = "10:23:45.320", .end = "10:23:45.330"},
      {.key = "HHN", .samples = {10, 20, 30, 40, 50}, .rate = "50", .start = "10:23:45.200", .end = "10:23:45.280"},
  }));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(run.transcript,
            "Name des Datenfiles *.txt, nur *:     site\n"
            "\n"
            " 9 samples read from file site.txt\n"
            "Taurus data    STN01  00  HHZStart Time: 2026-12-21_10:23:45.250\n"
            "Taurus data    STN01  00  HHZEnd Time: 2026-12-21_10:23:45.330\n"
            "data were written into file site.HHZ  in SEIFE format\n"
            "\n"
            " 5 samples read from file site.txt\n"
            "Taurus data    STN01  00  HHNStart Time: 2026-12-21_10:23:45.200\n"
            "Taurus data    STN01  00  HHNEnd Time: 2026-12-21_10:23:45.280\n"
            "data were written into file site.HHN  in SEIFE format\n"
            "\n"
            " common start time =  623 min  45.25 sec\n"
            " common  end  time =  623 min  45.28 sec\n"
            "\n"
            "Parameter file for SEIFE was built:    site.par\n"
            "Parameter file for WINPLOT was built:    site.plp\n"
            "ok?   \n");
  const std::map<std::string, std::string> expected{
      {"site.HHZ",
       "Taurus data    STN01  00  HHZStart Time: 2026-12-21_10:23:45.250\n"
       " 9        (f10.0)              .01           623.0    45.250\n"
       "        1.\n        2.\n        3.\n        4.\n        5.\n        6.\n        7.\n"
       "      -57.\n        1.\n"},
      {"site.HHN",
       "Taurus data    STN01  00  HHNStart Time: 2026-12-21_10:23:45.200\n"
       " 5        (f10.0)              .02           623.0    45.200\n"
       "       10.\n       20.\n       30.\n       40.\n       50.\n"},
      {"site.par",
       "fil  site.HHZ sitew.HHZ\n"
       "fil  site.HHN sitew.HHN\n"
       "twi  623 45.25 623 45.28\n"
       "end  frei\n"},
      {"site.plp", "1, 2, 30, 20, 0, 0.8; \nsitew.HHZ\nsitew.HHN\n"},
  };
  EXPECT_EQ(run.files, expected);
}

std::vector<TestBlock> blocks_with_keys(const std::vector<std::string>& keys) {
  std::vector<TestBlock> blocks;
  double sample = 1;
  for (const auto& key : keys) blocks.push_back({.key = key, .samples = {sample++, sample++}});
  return blocks;
}

std::string sample_lines_of(const std::string& data_file) {
  return data_file.substr(data_file.find('\n', data_file.find('\n') + 1) + 1);
}

TEST(Run, KeysSplitTheExportIntoSets) {
  const struct {
    std::vector<std::string> keys;
    int status;
    std::string fil_lines;
    std::string plot_list;
    std::map<std::string, std::string> samples;  // sample lines per data file
    std::string window_end;                      // the earliest end of a set
  } cases[] = {
      {{"AAA", "AAA", "BBB", "BBB", "CCC"},
       0,
       "fil  site.AAA sitew.AAA\nfil  site.BBB sitew.BBB\nfil  site.CCC sitew.CCC\n",
       "1, 3, 30, 20, 0, 0.8; \nsitew.AAA\nsitew.BBB\nsitew.CCC\n",
       {{"site.AAA", "        1.\n        2.\n        3.\n        4.\n"},
        {"site.BBB", "        5.\n        6.\n        7.\n        8.\n"},
        {"site.CCC", "        9.\n       10.\n"}},
       "45.26"},
      // A key that comes back is a new set under the same names; its file
      // replaces the first, whose samples are then in no output.
      {{"AAA", "BBB", "AAA"},
       1,
       "fil  site.AAA sitew.AAA\nfil  site.BBB sitew.BBB\nfil  site.AAA sitew.AAA\n",
       "1, 3, 30, 20, 0, 0.8; \nsitew.AAA\nsitew.BBB\nsitew.AAA\n",
       {{"site.AAA", "        5.\n        6.\n"}, {"site.BBB", "        3.\n        4.\n"}},
       "45.26"},
      // The first header never completes a set, even with the starting key NIL.
      {{"NIL", "NIL"},
       0,
       "fil  site.NIL sitew.NIL\n",
       "1, 1, 30, 20, 0, 0.8; \nsitew.NIL\n",
       {{"site.NIL", "        1.\n        2.\n        3.\n        4.\n"}},
       "45.28"},
  };
  for (const auto& c : cases) {
    const auto run = run_export(export_text(blocks_with_keys(c.keys)));
    EXPECT_EQ(run.status, c.status);
    auto outputs = run.files;
    EXPECT_EQ(outputs["site.par"], c.fil_lines + "twi  623 45.25 623 " + c.window_end + "\nend  frei\n");
    EXPECT_EQ(outputs["site.plp"], c.plot_list);
    outputs.erase("site.par");
    outputs.erase("site.plp");
    std::map<std::string, std::string> samples;
    for (const auto& [name, content] : outputs) samples[name] = sample_lines_of(content);
    EXPECT_EQ(samples, c.samples);
  }
}

TEST(Run, MoreThanTwelveSetsAllReachThePlotList) {
  std::vector<std::string> keys;
  for (const char* key : {"K01", "K02", "K03", "K04", "K05", "K06", "K07", "K08", "K09", "K10", "K11", "K12", "K13"})
    keys.push_back(key);
  const auto run = run_export(export_text(blocks_with_keys(keys)));
  EXPECT_EQ(run.status, 0);
  std::string plot_list = "1, 13, 30, 20, 0, 0.8; \n";
  for (const auto& key : keys) plot_list += "sitew." + key + "\n";
  EXPECT_EQ(run.files.at("site.plp"), plot_list);
}

TEST(Run, TheEndOfTheInputCompletesTheLastSet) {
  const std::string two_sets = export_text(blocks_with_keys({"AAA", "BBB"}));
  std::string no_empty_remainder = export_text({{.key = "AAA", .samples = testing::ramp(10)}});
  no_empty_remainder.pop_back();
  for (const std::string& text : {two_sets + "\n\n", two_sets + "trailing text\n", no_empty_remainder}) {
    const auto run = run_export(text);
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(run.files.count("site.AAA"), 1u);
    EXPECT_EQ(run.files.count("site.BBB"), text == no_empty_remainder ? 0u : 1u);
  }
}

TEST(Run, AnExportCutInsideABlockKeepsTheCompleteBlocks) {
  const std::string complete =
      export_text({{.key = "AAA", .samples = {1, 2, 3}, .start = "10:00:00.980", .end = "10:00:01"}});
  const std::string cut = testing::block_text({.key = "AAA", .samples = testing::ramp(12), .end = "11:00:00"});
  const std::string other = testing::block_text({.key = "BBB", .samples = testing::ramp(12)});
  const std::string cut_before_last_line = cut.substr(0, cut.rfind('\n', cut.size() - 2) + 1);
  for (const std::string& tail : {cut_before_last_line, cut.substr(0, 200), other.substr(0, 100)}) {
    const auto run = run_export(complete + tail);
    EXPECT_EQ(run.status, 1);
    const std::string key = tail == other.substr(0, 100) ? "BBB" : "AAA";
    EXPECT_EQ(run.errors, "site.txt: the input ends inside the block of set " + key +
                              " whose header is line 32; that block is left out\n");
    const std::string& data_file = run.files.at("site.AAA");
    EXPECT_EQ(sample_lines_of(data_file), "        1.\n        2.\n        3.\n");
    EXPECT_NE(data_file.find(" 3        (f10.0)"), std::string::npos);
    EXPECT_NE(run.transcript.find("AAAEnd Time: 2026-12-21_10:00:01"), std::string::npos);
    EXPECT_EQ(run.files.count("site.BBB"), 0u);
    EXPECT_EQ(run.files.at("site.plp"), "1, 1, 30, 20, 0, 0.8; \nsitew.AAA\n");
  }
}

// An input with block headers but no set written builds no parameter file,
// which would replace an earlier run's and leave its data files unnamed: the
// earlier ones stay, and that is said. One without any header is no export.
// Either way nothing is written.
TEST(Run, WithoutASetWrittenNoParameterFileIsBuiltAndEarlierOnesStay) {
  const std::string no_export =
      "site.txt: no data block found (no line read holds \"StnLocChn:\"), so it is no export; nothing is written\n";
  const std::string no_set = "site.txt: no set was written, so its control file and plot list are not built\n";
  const struct {
    std::string input;
    std::string errors;
  } cases[] = {
      {"", no_export},
      {"some text\nno header here\n", no_export},
      {"notes\n1, 2, 3, 4, 5,\n", no_export},    // a preamble is not looked at
      {export_text({{.samples = {}}}), no_set},  // one block with a count of 0
      {"StnLocChn: STN01 HHZ\n",
       "site.txt: the input ends inside the block of set HHZ whose header is line 1; that block is left out\n" +
           no_set},
  };
  using Files = std::map<std::string, std::string>;
  const Files earlier{
      {"site.par", "an earlier control file"}, {"site.plp", "an earlier plot list"}, {"site.HHZ", "an earlier set"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    testing::MemoryFileSystem before;
    // Written as an earlier run wrote them, with the platform's line ends.
    for (const auto& [name, text] : earlier) before.files[name] = testing::with_line_ends(text);
    const auto run = run_export(c.input, before);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.errors, c.errors);
    EXPECT_EQ(run.files, earlier);
    EXPECT_EQ(run.fs.open_outputs, 0);
    // The window is still summed up and the closing question asked; no
    // parameter file is said to be built.
    EXPECT_NE(run.transcript.find(" common start time =  0 min  0 sec\n"), std::string::npos);
    EXPECT_EQ(run.transcript.find("Parameter file"), std::string::npos) << run.transcript;
    EXPECT_EQ(run.transcript.substr(run.transcript.size() - 7), "ok?   \n");
  }
}

TEST(Run, NegativeCountWarnsAndHoldsNoSamples) {
  const auto run =
      run_export(export_text({{.key = "AAA", .samples = {}, .count = "-5"}, {.key = "AAA", .samples = {7, 8}}}));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.errors,
            "site.txt line 26: negative sample count -5 in a block of set AAA; the block holds no samples\n");
  EXPECT_EQ(sample_lines_of(run.files.at("site.AAA")), "        7.\n        8.\n");

  // A block that ends early says only that: its count is not read as given.
  const std::string cut = testing::block_text({.key = "BBB", .samples = {}, .count = "-5"});
  const auto cut_run =
      run_export(export_text({{.key = "AAA", .samples = {7}}}) + cut.substr(0, cut.find("Header line 28")));
  EXPECT_EQ(cut_run.status, 1);
  EXPECT_EQ(cut_run.errors,
            "site.txt: the input ends inside the block of set BBB whose header is line 32; that block is left out\n");
}

// Where the folder ignores case, a key differing only in case names the
// earlier set's file, which is replaced, and that is said. The folder is
// asked once, and only when such a pair occurs.
TEST(Run, KeysThatDifferOnlyInCase) {
  const std::string input = export_text({{.key = "HHZ", .samples = {1}},
                                         {.key = "HHN", .samples = {2}},
                                         {.key = "hhz", .samples = {3}},
                                         {.key = "hhn", .samples = {4}},
                                         {.key = "HHZ", .samples = {5}}});
  for (const bool ignoring : {false, true}) {
    SCOPED_TRACE(ignoring);
    testing::MemoryFileSystem fs;
    fs.names_ignore_case = ignoring;
    const auto run = run_export(input, std::move(fs));
    EXPECT_EQ(run.fs.case_probes, 1);
    EXPECT_EQ(run.status, 1);  // the last HHZ replaces the first either way
    if (ignoring) {
      EXPECT_EQ(
          run.errors,
          "site.txt line 63: the data file site.hhz of set hhz replaces site.HHZ, written for the set whose header "
          "is line 1; that set's samples are in no output now\n"
          "site.txt line 94: the data file site.hhn of set hhn replaces site.HHN, written for the set whose header "
          "is line 32; that set's samples are in no output now\n"
          "site.txt line 125: the data file site.HHZ of set HHZ replaces site.hhz, written for the set whose "
          "header is line 63; that set's samples are in no output now\n");
    } else {
      EXPECT_EQ(run.errors,
                "site.txt line 125: the data file site.HHZ of set HHZ replaces site.HHZ, written for the set whose "
                "header is line 1; that set's samples are in no output now\n");
    }
  }
  EXPECT_EQ(run_export(export_text({{.key = "HHZ", .samples = {1}}, {.key = "HHN", .samples = {2}}})).fs.case_probes,
            0);
}

// Keys HHZ then hhz converted in `folder`: where the folder ignores case the
// second data file replaces the first, which is warned about; where it tells
// case apart both files stay and nothing is said.
void expect_keys_differing_in_case(const std::string& folder, bool folder_ignores_case) {
  const std::string input = export_text({{.key = "HHZ", .samples = {1}}, {.key = "hhz", .samples = {2}}});
  std::ofstream(folder + "/site.txt", std::ios::binary) << input;
  testing::ScriptedConsole console;
  DiskFileSystem files;
  const int status = convert_export(console, files, {.folder = folder + "/", .base = "site"});
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  if (folder_ignores_case) {
    EXPECT_EQ(status, 1);
    EXPECT_NE(console.errors.find("site.txt line 32: the data file "), std::string::npos) << console.errors;
    EXPECT_NE(console.errors.find("site.hhz of set hhz replaces "), std::string::npos) << console.errors;
    EXPECT_EQ(names.size(), 4u);  // one data file, under either case
    EXPECT_EQ(sample_lines_of(testing::with_lf(testing::file_bytes(folder + "/site.hhz"))), "        2.\n");
  } else {
    EXPECT_EQ(status, 0);
    EXPECT_EQ(console.errors, "");
    EXPECT_EQ(names, (std::vector<std::string>{"site.HHZ", "site.hhz", "site.par", "site.plp", "site.txt"}));
  }
}

// On a real disk: the test folder's file system (ext4 in CI) tells case
// apart; Windows' does not.
// A check creates no probe file; where the names that exist cannot tell
// whether the folder ignores case, it says so and takes it as ignoring case.
TEST(Run, ACheckThatCannotTellTheCaseOfNamesSaysSo) {
  testing::MemoryFileSystem memory;  // whose names tell nothing
  memory.files["site.txt"] = export_text({{.key = "HHZ", .samples = {1}}, {.key = "hhz", .samples = {2}}});
  CheckingFileSystem checking(memory);
  testing::ScriptedConsole console;
  EXPECT_EQ(convert_export(console, checking, {.folder = "", .base = "site", .check = true}), 1);
  EXPECT_EQ(console.errors,
            "site.txt line 32: set hhz: whether the current folder ignores case cannot be told without creating a "
            "file, so the check takes it as ignoring case\n"
            "site.txt line 32: the data file site.hhz of set hhz replaces site.HHZ, written for the set whose header "
            "is line 1; that set's samples are in no output now\n");
  EXPECT_EQ(memory.case_probes, 0);
  EXPECT_EQ(memory.files.size(), 1u);
}

TEST(Run, KeysThatDifferOnlyInCaseOnDisk) {
  testing::TempFolder folder;
#ifdef _WIN32
  expect_keys_differing_in_case(folder.path(""), true);
#else
  expect_keys_differing_in_case(folder.path(""), false);
#endif
}

#ifdef __linux__
// exFAT ignores case, and exfat-fuse reports different inodes for the two
// spellings of one file, so only the probe of the folder can tell.
TEST(Run, PrivilegedKeysThatDifferOnlyInCaseOnAnExfatCard) {
  testing::TempFolder root;
  const testing::ExfatCard card(root);
  if (!card.refusal().empty()) GTEST_SKIP() << "no exFAT card: " << card.refusal();
  expect_keys_differing_in_case(card.folder(), true);
}

// exfat-fuse has no unnamed files, so every output takes a named temporary
// and its rename: into new names, then over them. Each file is as written in
// the test folder (the control file naming its own folder), and no
// temporary is left.
TEST(Run, PrivilegedNewAndExistingNamesOnAnExfatCard) {
  testing::TempFolder root, reference;
  const testing::ExfatCard card(root);
  if (!card.refusal().empty()) GTEST_SKIP() << "no exFAT card: " << card.refusal();
  const int unnamed = open(card.folder().c_str(), O_TMPFILE | O_WRONLY, 0666);
  if (unnamed >= 0) close(unnamed);
  ASSERT_LT(unnamed, 0) << "this card has unnamed files, so the named temporary is not what runs";
  ASSERT_TRUE(errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) << std::strerror(errno);

  const std::string input =
      export_text({{.key = "HHZ", .samples = testing::ramp(70'000)}, {.key = "HHN", .samples = testing::ramp(9)}});
  const auto convert = [&](const std::string& folder) {
    std::ofstream(folder + "site.txt", std::ios::binary) << input;
    testing::ScriptedConsole console;
    DiskFileSystem files;
    EXPECT_EQ(convert_export(console, files, {.folder = folder, .base = "site"}), 0) << console.errors;
  };
  convert(reference.path(""));
  const std::vector<std::string> names{"site.HHN", "site.HHZ", "site.par", "site.plp", "site.txt"};
  ASSERT_EQ(reference.names(), names);
  for (const char* round : {"new names", "existing names"}) {
    SCOPED_TRACE(round);
    convert(card.folder() + "/");
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(card.folder()))
      found.push_back(entry.path().filename().string());
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, names);
    for (const std::string& name : names) {
      std::string expected = reference.read(name);
      for (std::size_t at = 0; (at = expected.find(reference.path(""), at)) != std::string::npos;)
        expected.replace(at, reference.path("").size(), card.folder() + "/");
      EXPECT_EQ(testing::file_bytes(card.folder() + "/" + name), expected) << name;
    }
  }
}
#endif

#ifndef _WIN32
// The export compared as a file with every output that would replace an
// existing name: through a symbolic link or a hard link, the name of an
// output can lead to the export itself.
TEST(Run, AnOutputThatLeadsToTheExportItself) {
  const std::string input = export_text({{.key = "HHZ", .samples = {1}}, {.key = "HHN", .samples = {2}}});
  const struct {
    const char* name;
    const char* real_file;  // the export's own name; site.txt leads to it
    bool hard_link;
    bool plot;  // with the picture
    std::string error;
    std::vector<std::string> names;
  } cases[] = {
      {"a link to a data file's name",
       "site.HHZ",
       false,
       false,
       "site.txt line 1: the data file site.HHZ leads to the export site.txt itself; set HHZ is not written\n",
       {"site.HHN", "site.HHZ", "site.par", "site.plp", "site.txt"}},
      {"a link to the control file's name",
       "site.par",
       false,
       false,
       "site.par leads to the export site.txt itself; nothing of site.txt is written\n",
       {"site.par", "site.txt"}},
      {"a link to the plot list's name",
       "site.plp",
       false,
       false,
       "site.plp leads to the export site.txt itself; nothing of site.txt is written\n",
       {"site.plp", "site.txt"}},
      {"a hard link with the control file",
       "site.par",
       true,
       false,
       "site.par leads to the export site.txt itself; nothing of site.txt is written\n",
       {"site.par", "site.txt"}},
      {"a link to the picture's name",
       "site.svg",
       false,
       true,
       "site.svg leads to the export site.txt itself; nothing of site.txt is written\n",
       {"site.svg", "site.txt"}},
  };
  // A data file's name is looked up where its link finds it taken, or
  // before a named temporary is made: the same either way.
  for (const OutputNaming naming : testing::output_namings()) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name + (" " + testing::naming_name({naming, 0})));
      testing::TempFolder folder;
      folder.write(c.real_file, input);
      if (c.hard_link)
        std::filesystem::create_hard_link(folder.path(c.real_file), folder.path("site.txt"));
      else
        std::filesystem::create_symlink(c.real_file, folder.path("site.txt"));
      testing::ScriptedConsole console;
      DiskFileSystem files(naming);
      EXPECT_EQ(convert_export(console, files, {.folder = folder.path(""), .base = "site", .plot = c.plot}), 1);
      std::string error = c.error;
      for (std::size_t at = 0; (at = error.find("site.", at)) != std::string::npos; at += folder.path("").size() + 5)
        error.insert(at, folder.path(""));
      EXPECT_EQ(console.errors, error);
      EXPECT_EQ(folder.names(), c.names);
      EXPECT_EQ(folder.read(c.real_file), input);  // the export is untouched
    }
  }
}
#endif

#ifdef __linux__
// The disk file system, with what each data file had written when it was
// refused as the export, and whether that was at its creation.
class WatchedDisk final : public FileSystem {
 public:
  explicit WatchedDisk(OutputNaming naming) : disk_(naming) {}

  std::map<std::string, std::size_t> written_when_refused;  // by name
  std::set<std::string> refused_at_creation;

  std::unique_ptr<ByteSource> open_input(const std::string& name) override { return disk_.open_input(name); }
  std::unique_ptr<OutputFile> create_output(const std::string& name) override { return disk_.create_output(name); }
  std::unique_ptr<OutputFile> create_output_for(const std::string& name, const ByteSource& input) override {
    try {
      return std::make_unique<Output>(*this, name, disk_.create_output_for(name, input));
    } catch (const SameFileError&) {
      refused_at_creation.insert(name);
      throw;
    }
  }

 private:
  class Output final : public OutputFile {
   public:
    Output(WatchedDisk& disk, std::string name, std::unique_ptr<OutputFile> file)
        : disk_(disk), name_(std::move(name)), file_(std::move(file)) {}
    void write(std::string_view bytes) override {
      written_ += bytes.size();
      file_->write(bytes);
    }
    char* reserve(std::size_t size) override { return file_->reserve(size); }
    void wrote(std::size_t size) override {
      written_ += size;
      file_->wrote(size);
    }
    void write_at(long long offset, std::string_view bytes) override { file_->write_at(offset, bytes); }
    void truncate(long long size) override {
      written_ = static_cast<std::size_t>(size);
      file_->truncate(size);
    }
    std::size_t read_at(long long offset, char* buffer, std::size_t size) override {
      return file_->read_at(offset, buffer, size);
    }
    void commit() override {
      try {
        file_->commit();
      } catch (const SameFileError&) {
        disk_.written_when_refused[name_] = written_;
        throw;
      }
    }

   private:
    WatchedDisk& disk_;
    std::string name_;
    std::unique_ptr<OutputFile> file_;
    std::size_t written_ = 0;
  };

  DiskFileSystem disk_;
};

// Linked into place, a new data file's name is looked up only when the link
// finds it taken, once the file is written. Refused then as the export, the
// set is said, drawn and recorded exactly as where the name is looked up
// before anything is written, and its unnamed file leaves nothing.
TEST(Run, ADataFileFoundToBeTheExportAsItIsLinked) {
  if (!CHANSPLIT_PROC_FD_LINK) GTEST_SKIP() << "this build has no unnamed files linked through /proc/self/fd";
  const std::string input = export_text({{.key = "HHZ", .samples = {1}}, {.key = "HHN", .samples = {2}}});
  struct Outcome {
    std::string transcript, errors, picture;
    std::vector<std::string> names;
    nlohmann::json sets;
  };
  std::vector<Outcome> outcomes;
  for (const OutputNaming naming : {OutputNaming::link_proc_fd, OutputNaming::named_temporary}) {
    SCOPED_TRACE(testing::naming_name({naming, 0}));
    testing::TempFolder folder;
    folder.write("site.HHZ", input);
    std::filesystem::create_symlink("site.HHZ", folder.path("site.txt"));
    testing::ScriptedConsole console;
    WatchedDisk files(naming);
    ChannelSet set;
    ExportRecord record;
    EXPECT_EQ(convert_export(console, files, {.folder = folder.path(""), .base = "site", .plot = true}, set, nullptr,
                             &record),
              1);
    const std::string data_file = folder.path("site.HHZ");
    if (naming == OutputNaming::named_temporary) {
      EXPECT_EQ(files.refused_at_creation, std::set<std::string>{data_file});
      EXPECT_TRUE(files.written_when_refused.empty());
    } else {
      EXPECT_TRUE(files.refused_at_creation.empty());
      ASSERT_EQ(files.written_when_refused.count(data_file), 1u);
      EXPECT_GT(files.written_when_refused[data_file], 0u);  // the whole data file, then the link found the name
    }
    EXPECT_EQ(folder.read("site.HHZ"), input);
    const auto without_folder = [&](std::string text) {
      for (std::size_t at = 0; (at = text.find(folder.path(""), at)) != std::string::npos;)
        text.erase(at, folder.path("").size());
      return text;
    };
    outcomes.push_back(
        {without_folder(console.transcript), without_folder(console.errors), folder.read("site.svg"), folder.names(),
         nlohmann::json::parse(std::accumulate(record.sets_text().begin(), record.sets_text().end(), std::string("[")) +
                               "]")});
  }
  const Outcome& linked = outcomes[0];
  const Outcome& named = outcomes[1];
  EXPECT_EQ(linked.errors, named.errors);
  EXPECT_EQ(linked.errors,
            "site.txt line 1: the data file site.HHZ leads to the export site.txt itself; set HHZ is "
            "not written\n");
  // The refused set is never shown, as a set refused before it is written.
  EXPECT_EQ(linked.transcript, named.transcript);
  EXPECT_EQ(linked.transcript.find("HHZStart Time"), std::string::npos);
  EXPECT_NE(linked.transcript.find("HHNStart Time"), std::string::npos);
  EXPECT_EQ(linked.picture, named.picture);
  EXPECT_NE(linked.picture.find("would replace the export"), std::string::npos);
  EXPECT_EQ(linked.names, (std::vector<std::string>{"site.HHN", "site.HHZ", "site.par", "site.plp", "site.svg",
                                                    "site.txt"}));  // no temporary of either kind
  EXPECT_EQ(linked.names, named.names);
  ASSERT_EQ(linked.sets.size(), 2u);
  ASSERT_EQ(named.sets.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(linked.sets[i]["written"], named.sets[i]["written"]);
    EXPECT_EQ(linked.sets[i]["refusal"], named.sets[i]["refusal"]);
    EXPECT_EQ(linked.sets[i]["start_minutes"], named.sets[i]["start_minutes"]);
  }
  EXPECT_FALSE(linked.sets[0]["written"]);
  EXPECT_EQ(linked.sets[0]["refusal"], "would replace the export");
  EXPECT_TRUE(linked.sets[1]["written"]);
}
#endif

TEST(Run, TheBaseName) {
  const std::string input = export_text(blocks_with_keys({"AAA"}));
  {
    const auto run = run_export(input, {}, {"  site \t", ""});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.files.count("site.AAA"), 1u);
  }
  const struct {
    std::deque<std::string> answers;
    std::string errors;
  } refused[] = {
      {{"", ""}, "no base name was given\n"},
      {{" \t "}, "no base name was given\n"},
      {{}, "the input ended before a base name was given\n"},
      {{"other"}, "cannot open input file other.txt: No such file or directory\n"},
      {{"site.txt"}, "cannot open input file site.txt.txt: No such file or directory (type the name without .txt)\n"},
      {{"site.TXT"}, "cannot open input file site.TXT.txt: No such file or directory (type the name without .txt)\n"},
  };
  for (const auto& c : refused) {
    const auto run = run_export(input, {}, c.answers);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.errors, c.errors);
    EXPECT_TRUE(run.fs.created.empty());
    // The end of the input is a wish to leave: no closing question.
    EXPECT_EQ(run.transcript.find("ok?   ") != std::string::npos, !c.answers.empty()) << run.transcript;
  }
}

// A data file that cannot be written refuses its set, and the run goes on;
// the control file or the plot list that cannot be stops the run.
TEST(Run, AFileErrorLeavesNothingHalfWritten) {
  const std::string input = export_text(blocks_with_keys({"AAA", "BBB"}));
  // Room for the first data file and nothing more, with the platform's line ends.
  const auto first_data_file = static_cast<long long>(run_export(input).fs.files.at("site.AAA").size());
  const struct {
    const char* name;
    testing::Faults faults;
    std::string error;
    std::vector<std::string> left;  // committed files besides the input
  } cases[] = {
      {"control file refused",
       {.refuse_create = {"site.par"}},
       "cannot create site.par: Permission denied; nothing of site.txt is written",
       {}},
      {"data file refused",
       {.refuse_create = {"site.BBB"}},
       "site.txt line 32: cannot create site.BBB: Permission denied; set BBB is not written",
       {"site.AAA", "site.par", "site.plp"}},
      {"disk full at the first fil line",
       {.write_budget = first_data_file},
       "cannot write site.par: No space left on device; not written: site.par, site.plp",
       {"site.AAA"}},
      {"plot list not renamed",
       {.refuse_commit = {"site.plp"}},
       "cannot replace site.plp: Input/output error; not written: site.plp",
       {"site.AAA", "site.BBB", "site.par"}},
  };
  for (const auto& c : cases) {
    const auto run = run_export(input, testing::MemoryFileSystem(c.faults));
    EXPECT_EQ(run.status, 1) << c.name;
    EXPECT_EQ(run.errors, c.error + "\n") << c.name;
    std::vector<std::string> left;
    for (const auto& [name, content] : run.files) left.push_back(name);
    EXPECT_EQ(left, c.left) << c.name;
    EXPECT_EQ(run.fs.open_outputs, 0) << c.name;  // every temporary was removed
  }
}

// The run's clock: minutes after midnight of the first written set's start
// day, in line 2 of every data file and in the window.
TEST(RunClock, ARecordingAcrossMidnight) {
  const auto run = run_export(export_text({
      {.key = "HHZ", .samples = testing::ramp(10), .start = "2026-12-21_23:59:59.950"},
      {.key = "HHN", .samples = testing::ramp(10), .start = "2026-12-21_23:59:59.960"},
      {.key = "HHE", .samples = testing::ramp(5), .start = "2026-12-22_00:00:00.000"},
  }));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.errors, "");
  const auto line_2 = [&](const std::string& name) {
    const std::string& file = run.files.at(name);
    const std::size_t from = file.find('\n') + 1;
    return file.substr(from, file.find('\n', from) - from);
  };
  // A set on the first day is written as ever; one on the next day counts on.
  EXPECT_EQ(line_2("site.HHZ"), " 10       (f10.0)              .01          1439.0    59.950");
  EXPECT_EQ(line_2("site.HHE"), " 5        (f10.0)              .01          1440.0     0.000");
  EXPECT_EQ(run.files.at("site.par").substr(run.files.at("site.par").find("twi")), "twi  1440 0 1440 .04\nend  frei\n");
  EXPECT_NE(run.transcript.find(" common start time =  1440 min  0 sec\n common  end  time =  1440 min  .04 sec\n"),
            std::string::npos);
}

TEST(RunClock, TheWindowOfOneSetAcrossMidnight) {
  const struct {
    const char* name;
    TestBlock set;
  } cases[] = {
      {"with dates", {.samples = {1, 2, 3}, .start = "2026-12-21_23:59:59.990", .end = "2026-12-22_00:00:00.010"}},
      {"without dates", {.samples = {1, 2, 3}, .start = "23:59:59.990", .end = "00:00:00.010", .date = ""}},
  };
  for (const auto& c : cases) {
    const auto run = run_export(export_text({c.set}));
    EXPECT_EQ(run.status, 0) << c.name;
    EXPECT_EQ(run.files.at("site.par"), "fil  site.HHZ sitew.HHZ\ntwi  1439 59.99 1440 .01\nend  frei\n") << c.name;
  }
}

TEST(RunClock, ASetOnAnEarlierDayHasNegativeMinutes) {
  const auto run = run_export(export_text({
      {.key = "AAA", .samples = {1, 2}, .start = "2026-12-21_00:00:10"},
      {.key = "BBB", .samples = testing::ramp(3000), .start = "2026-12-20_23:59:59.990"},
  }));
  EXPECT_EQ(run.status, 0) << run.errors;
  EXPECT_NE(run.files.at("site.BBB").find(" 3000     (f10.0)              .01            -1.0    59.990\n"),
            std::string::npos);
  EXPECT_EQ(run.files.at("site.par").substr(run.files.at("site.par").find("twi")), "twi  0 10 0 10.01\nend  frei\n");
}

// A set whose data file cannot be written leaves the clock alone: the
// minutes count from the first set actually written.
TEST(RunClock, StartsFromTheFirstSetWritten) {
  const auto run = run_export(export_text({
                                  {.key = "AAA", .samples = {1, 2}, .start = "2026-12-21_00:00:10"},
                                  {.key = "BBB", .samples = testing::ramp(3000), .start = "2026-12-20_23:59:59.990"},
                              }),
                              testing::MemoryFileSystem({.refuse_create = {"site.AAA"}}));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.files.count("site.AAA"), 0u);
  EXPECT_NE(run.files.at("site.BBB").find(" 3000     (f10.0)              .01          1439.0    59.990\n"),
            std::string::npos);
  EXPECT_EQ(run.files.at("site.par"), "fil  site.BBB sitew.BBB\ntwi  1439 59.99 1440 29.98\nend  frei\n");
}

TEST(RunClock, AnEmptyWindowIsSaid) {
  const auto apart = run_export(export_text({
      {.key = "AAA", .samples = {1, 2}, .start = "10:00:00"},
      {.key = "BBB", .samples = {1, 2}, .start = "11:00:00"},
  }));
  EXPECT_EQ(apart.status, 1);
  EXPECT_EQ(apart.errors,
            "site.par line 3: the common window \"twi  660 0 600 .01\" ends before it starts: the sets share no "
            "time span the SEIFE filter program could cut\n");
  EXPECT_EQ(apart.files.at("site.par"),
            "fil  site.AAA sitew.AAA\nfil  site.BBB sitew.BBB\ntwi  660 0 600 .01\nend  frei\n");
  EXPECT_EQ(apart.files.count("site.BBB"), 1u);

  // Sets of one sample at the same instant share that instant.
  const auto instant = run_export(export_text({{.key = "AAA", .samples = {1}}, {.key = "BBB", .samples = {2}}}));
  EXPECT_EQ(instant.status, 0);
  EXPECT_EQ(instant.errors, "");
}

TEST(Run, NamesTheFilterProgramWouldSplitAreSaid) {
  testing::MemoryFileSystem fs;
  fs.files["my site.txt"] = export_text({{.key = "HHZ", .samples = {1}}, {.key = "HHN", .samples = {2}}});
  const auto run = run_export("", std::move(fs), {"my site", ""});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.errors,
            "my site.txt: the base name \"my site\" holds a blank, and the SEIFE filter program reads a fil "
            "line's names only up to a blank; the files are written as typed; rename the export without blanks\n");
  EXPECT_EQ(run.files.count("my site.HHZ"), 1u);
  EXPECT_EQ(run.files.at("my site.plp"), "1, 2, 30, 20, 0, 0.8; \nmy sitew.HHZ\nmy sitew.HHN\n");
}

}  // namespace
}  // namespace chansplit
