// Whole conversions in memory: the dialogue, every file's bytes, the exit status.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/export_builder.hpp"
#include "support/run_harness.hpp"

namespace chansplit {
namespace {

using testing::TestBlock;
using testing::export_text;
using testing::run_export;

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
    std::string fil_lines;
    std::string plot_list;
    std::map<std::string, std::string> samples;  // sample lines per data file
  } cases[] = {
      {{"AAA", "AAA", "BBB", "BBB", "CCC"},
       "fil  site.AAA sitew.AAA\nfil  site.BBB sitew.BBB\nfil  site.CCC sitew.CCC\n",
       "1, 3, 30, 20, 0, 0.8; \nsitew.AAA\nsitew.BBB\nsitew.CCC\n",
       {{"site.AAA", "        1.\n        2.\n        3.\n        4.\n"},
        {"site.BBB", "        5.\n        6.\n        7.\n        8.\n"},
        {"site.CCC", "        9.\n       10.\n"}}},
      // A key that comes back is a new set under the same names; its file replaces the first.
      {{"AAA", "BBB", "AAA"},
       "fil  site.AAA sitew.AAA\nfil  site.BBB sitew.BBB\nfil  site.AAA sitew.AAA\n",
       "1, 3, 30, 20, 0, 0.8; \nsitew.AAA\nsitew.BBB\nsitew.AAA\n",
       {{"site.AAA", "        5.\n        6.\n"}, {"site.BBB", "        3.\n        4.\n"}}},
      // The first header never completes a set, even with the starting key NIL.
      {{"NIL", "NIL"}, "fil  site.NIL sitew.NIL\n", "1, 1, 30, 20, 0, 0.8; \nsitew.NIL\n",
       {{"site.NIL", "        1.\n        2.\n        3.\n        4.\n"}}},
  };
  for (const auto& c : cases) {
    const auto run = run_export(export_text(blocks_with_keys(c.keys)));
    EXPECT_EQ(run.status, 0);
    auto outputs = run.files;
    EXPECT_EQ(outputs["site.par"], c.fil_lines + "twi  623 45.25 623 45.36\nend  frei\n");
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
  const std::string complete = export_text({{.key = "AAA", .samples = {1, 2, 3}, .end = "10:00:01"}});
  const std::string cut = testing::block_text({.key = "AAA", .samples = testing::ramp(12), .end = "11:00:00"});
  const std::string other = testing::block_text({.key = "BBB", .samples = testing::ramp(12)});
  const std::string cut_before_last_line = cut.substr(0, cut.rfind('\n', cut.size() - 2) + 1);
  for (const std::string& tail : {cut_before_last_line, cut.substr(0, 200), other.substr(0, 100)}) {
    const auto run = run_export(complete + tail);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.errors,
              "site.txt: the input ends inside the block whose header is line 32; that block is left out\n");
    const std::string& data_file = run.files.at("site.AAA");
    EXPECT_EQ(sample_lines_of(data_file), "        1.\n        2.\n        3.\n");
    EXPECT_NE(data_file.find(" 3        (f10.0)"), std::string::npos);
    EXPECT_NE(run.transcript.find("AAAEnd Time: 2026-12-21_10:00:01"), std::string::npos);
    EXPECT_EQ(run.files.count("site.BBB"), 0u);
    EXPECT_EQ(run.files.at("site.plp"), "1, 1, 30, 20, 0, 0.8; \nsitew.AAA\n");
  }
}

TEST(Run, WithoutSetsTheParameterFilesStillAppear) {
  const struct {
    std::string input;
    int status;
    std::string errors;
  } cases[] = {
      {"", 1, "site.txt: no data block found (no line holds \"StnLocChn:\")\n"},
      {"some text\nno header here\n", 1, "site.txt: no data block found (no line holds \"StnLocChn:\")\n"},
      {export_text({{.samples = {}}}), 0, ""},  // one block with a count of 0
      {"StnLocChn: STN01 HHZ\n", 1,
       "site.txt: the input ends inside the block whose header is line 1; that block is left out\n"},
  };
  for (const auto& c : cases) {
    const auto run = run_export(c.input);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.errors, c.errors);
    EXPECT_EQ(run.files, (std::map<std::string, std::string>{
                                 {"site.par", "twi  0 0 0 0\nend  frei\n"},
                                 {"site.plp", "1, 0, 30, 20, 0, 0.8; \n"}}));
    EXPECT_NE(run.transcript.find(" common start time =  0 min  0 sec\n"), std::string::npos);
  }
}

TEST(Run, NegativeCountWarnsAndHoldsNoSamples) {
  const auto run = run_export(export_text({{.key = "AAA", .samples = {}, .count = "-5"},
                                           {.key = "AAA", .samples = {7, 8}}}));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.errors, "site.txt line 26: negative sample count -5; the block holds no samples\n");
  EXPECT_EQ(sample_lines_of(run.files.at("site.AAA")), "        7.\n        8.\n");
}

TEST(Run, ASetThatCannotBeWrittenLeavesNoTrace) {
  const struct {
    TestBlock bad;
    std::string reason;
  } cases[] = {
      {{.key = "BAD", .samples = {1}, .rate = "0"}, "no positive sampling rate"},
      {{.key = "BAD", .samples = {1}, .rate = "-100"}, "no positive sampling rate"},
      {{.key = "BAD", .samples = {1}, .rate = "text"}, "no positive sampling rate"},
      {{.key = "BAD", .samples = {1}, .rate = "0.00000000001"}, "does not fit columns 31-40"},
      {{.key = "BAD", .samples = {1, 1234567890}}, "sample 2 (1234567890) needs more than nine positions"},
      {{.key = "BAD", .samples = {-100000000}}, "sample 1 (-100000000) needs more than nine positions"},
      {{.key = "BAD", .samples = {1}, .start = "9999999:00:00"}, "does not fit columns 41-60"},
      {{.key = "BAD", .samples = testing::ramp(1'800'001)}, "1800001 samples, more than the 1800000"},
      {{.key = "a/b", .samples = {1}}, "not allowed in a file name"},
      {{.key = "a\\b", .samples = {1}}, "not allowed in a file name"},
      {{.key = "a:b", .samples = {1}}, "not allowed in a file name"},
      {{.key = "a\x01" "b", .samples = {1}}, "not allowed in a file name"},
      {{.key = "", .samples = {1}, .station = ""}, "the key is empty"},
  };
  for (const auto& c : cases) {
    testing::MemoryFileSystem fs;
    const std::string bad_file = "site." + c.bad.key;
    fs.files[bad_file] = "an older file";
    const auto run = run_export(export_text({c.bad, {.key = "OK1", .samples = {5}}}), std::move(fs));
    EXPECT_EQ(run.status, 1) << c.reason;
    EXPECT_NE(run.errors.find("set " + c.bad.key + " is not written: "), std::string::npos) << run.errors;
    EXPECT_NE(run.errors.find(c.reason), std::string::npos) << run.errors;
    EXPECT_EQ(run.files.at(bad_file), "an older file");
    EXPECT_EQ(run.fs.created, (std::vector<std::string>{"site.par", "site.OK1", "site.plp"}));
    EXPECT_EQ(run.files.at("site.par"), "fil  site.OK1 sitew.OK1\ntwi  623 45.25 623 45.36\nend  frei\n");
    EXPECT_EQ(run.files.at("site.plp"), "1, 1, 30, 20, 0, 0.8; \nsitew.OK1\n");
  }
}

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
    EXPECT_NE(run.transcript.find("ok?   "), std::string::npos);
  }
}

TEST(Run, AFileErrorStopsTheRunAndLeavesNothingHalfWritten) {
  const std::string input = export_text(blocks_with_keys({"AAA", "BBB"}));
  const struct {
    const char* name;
    testing::Faults faults;
    std::string error;
    std::vector<std::string> left;  // committed files besides the input
  } cases[] = {
      {"control file refused", {.refuse_create = {"site.par"}}, "cannot create site.par: Permission denied", {}},
      {"data file refused", {.refuse_create = {"site.BBB"}}, "cannot create site.BBB: Permission denied",
       {"site.AAA"}},
      {"disk full", {.write_budget = 150}, "cannot write site.AAA: No space left on device", {}},
      {"plot list not renamed", {.refuse_commit = {"site.plp"}}, "cannot replace site.plp: Input/output error",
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

}  // namespace
}  // namespace chansplit
