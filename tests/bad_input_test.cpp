// Exports that are damaged or hostile: each case gives the exit status, the
// messages, and exactly which files exist afterwards with what content. Where
// the bad part must leave no trace, the files must equal those of a clean
// export without it.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/export_builder.hpp"
#include "support/run_harness.hpp"

namespace chansplit {
namespace {

using testing::export_text;
using testing::TestBlock;
using Files = std::map<std::string, std::string>;

const TestBlock good{.key = "OK1", .samples = {5, 6, 7}};
const std::string good_text = export_text({good});
const std::string digits400(400, '7');
const std::string older_file = "an older file";
// An export that writes no set builds no parameter file: an earlier run's stays.
const Files no_sets{{"site.par", older_file}};
const std::string no_set_written = "site.txt: no set was written, so its control file and plot list are not built\n";
const std::string no_rate = "line 17: the rate line gives no positive sampling rate";
const std::string bad_key = "line 1: the key is empty or holds a character not allowed in a file name";

struct BadInput {
  std::string name;
  std::string input;
  int status;
  std::vector<std::string> messages;  // each must appear on stderr; none means stderr stays empty
  std::string clean;                  // an export whose files (and their creation order) these must equal...
  std::optional<Files> files = {};    // ...or the files themselves
  std::string kept = {};              // a file there before the run that must stay as it was
};

// The set of the first block is refused; `where` is "line N: reason".
// The cases are laid out by hand.
// clang-format off
BadInput refused(std::string name, TestBlock bad, std::string where) {
  const std::string key = bad.key;
  return {name, export_text({bad, good}), 1, {"site.txt " + where + "; set " + key + " is not written\n"}, good_text,
          {}, "site." + key};
}

BadInput lenient(std::string name, TestBlock odd, TestBlock plain) {
  return {name, export_text({odd, good}), 0, {}, export_text({plain, good})};
}

// Read as the plain export reads, and said.
BadInput said(std::string name, TestBlock odd, TestBlock plain, std::string message) {
  return {name, export_text({odd, good}), 1, {message}, export_text({plain, good})};
}

// A data file name that is one of the run's own files, in any case.
BadInput own_file(const std::string& key, const std::string& own) {
  BadInput c = refused("key " + key, {.key = key, .samples = {1}},
                       "line 1: the data file site." + key + " would replace this run's own file " + own);
  if (c.kept == own) c.kept.clear();  // the run writes that one itself
  return c;
}

// The block text without its last line.
std::string without_last_line(std::string text) {
  text.pop_back();
  return text.substr(0, text.rfind('\n') + 1);
}

// The block text up to and including its line `lines` after the header.
std::string cut_after(const std::string& text, int lines) {
  std::size_t end = text.find('\n');
  for (int line = 0; line < lines; ++line) end = text.find('\n', end + 1);
  return text.substr(0, end + 1);
}

std::string header_inside(const std::string& key, long long found, long long header) {
  return "site.txt line " + std::to_string(found) +
         ": a block header line (\"StnLocChn:\") stands inside the block of set " + key + " whose header is line " +
         std::to_string(header) +
         "; that block is left out, and this line opens the next block\n";
}

std::vector<BadInput> cases() {
  const TestBlock cut3{.key = "CUT", .samples = {1, 2, 3}};
  const std::string cut12 = testing::block_text({.key = "CUT", .samples = testing::ramp(12)});
  const std::string case_pair = export_text({{.key = "HHZ", .samples = {1}}, {.key = "hhz", .samples = {2}}});
  std::vector<BadInput> all = {
      {"empty file", "", 1, {"site.txt: no data block found"}, "", Files{}},
      {"no header", "Taurus export\nno data here\n", 1, {"site.txt: no data block found"}, "", Files{}},
      {"a header and nothing else", "StnLocChn: STN01 HHZ\n", 1,
       {"site.txt: the input ends inside the block of set HHZ whose header is line 1; that block is left out",
        no_set_written}, "", no_sets, "site.par"},
      {"CR-only line ends", [] {
         std::string text = export_text({good});
         for (char& c : text)
           if (c == '\n') c = '\r';
         return text;
       }(), 1, {"header is line 1; that block is left out", no_set_written}, "", no_sets, "site.par"},

      refused("rate 0", {.key = "BAD", .samples = {1}, .rate = "0"}, no_rate),
      refused("rate -100", {.key = "BAD", .samples = {1}, .rate = "-100"}, no_rate),
      refused("rate text", {.key = "BAD", .samples = {1}, .rate = "fast"}, no_rate),
      refused("rate nothing", {.key = "BAD", .samples = {1}, .rate = ""}, no_rate),
      refused("rate of 400 digits", {.key = "BAD", .samples = {1}, .rate = digits400},
              no_rate),
      refused("rate 0.00000000001", {.key = "BAD", .samples = {1}, .rate = "0.00000000001"},
              "line 17: the interval 100000000000 s of the rate line does not fit columns 31-40"),
      // The rate line that counts is the latest block's.
      {"rate 0 in the set's second block",
       export_text({{.key = "BAD", .samples = {1}}, {.key = "BAD", .samples = {2}, .rate = "0"}, good}), 1,
       {"site.txt line 48: the rate line gives no positive sampling rate; set BAD is not written\n"}, good_text},

      {"count -5", export_text({{.key = "BAD", .samples = {}, .count = "-5"}, good}), 1,
       {"site.txt line 26: negative sample count -5 in a block of set BAD; the block holds no samples\n"}, good_text},
      said("count 1e3 reads 1", {.key = "BAD", .samples = {9}, .count = "1e3"}, {.key = "BAD", .samples = {9}},
           "site.txt line 26: set BAD: the count line reads \"1e3\", which is not a plain whole number; the block is "
           "read as holding 1 sample\n"),
      // A count past the lines there are: the next header stands among its sample lines.
      {"count beyond any number", export_text({{.key = "BAD", .samples = {1}, .count = "99999999999999999999"}, good}),
       1, {header_inside("BAD", 32, 1)}, good_text},
      {"count of 400 digits", export_text({{.key = "BAD", .samples = {1}, .count = digits400}, good}), 1,
       {header_inside("BAD", 32, 1)}, good_text},
      {"count text", export_text({{.key = "BAD", .samples = {1}, .count = "many"}, good}), 1,
       {"site.txt line 26: the count line of a block of set BAD holds no number; the block holds no samples\n"},
       good_text},
      {"count nothing", export_text({{.key = "BAD", .samples = {1}, .count = " "}, good}), 1,
       {"site.txt line 26: the count line of a block of set BAD holds no number"}, good_text},

      refused("sample 1234567890", {.key = "BAD", .samples = {1, 1234567890}},
              "line 31: sample 2 (1234567890) needs more than nine positions"),
      refused("sample -100000000", {.key = "BAD", .samples = {-100000000}},
              "line 31: sample 1 (-100000000) needs more than nine positions"),
      refused("sample of 400 digits", {.key = "BAD", .count = "2", .sample_lines = {"1, " + digits400 + ","}},
              "line 31: sample 2 (inf) needs more than nine positions"),
      // The line of the first offending sample: the second sample line of the set's second block.
      {"samples too wide in the second block",
       export_text({{.key = "BAD", .samples = {1, 2, 3}},
                    {.key = "BAD", .samples = {1, 2, 3, 4, 5, 6, 1234567890, -100000000}},
                    good}),
       1, {"site.txt line 63: sample 10 (1234567890) needs more than nine positions; set BAD is not written\n"},
       good_text},
      refused("start time 9999999:00:00", {.key = "BAD", .samples = {1}, .start = "9999999:00:00"},
              "line 24: the start time of the start line \"Start Time: 2026-12-21_9999999:00:00\" does not fit "
              "columns 41-60"),
      refused("end time of 400 digits", {.key = "BAD", .samples = {1}, .end = "-" + digits400 + ":00:00"},
              "line 25: the end line \"End Time: 2026-12-21_-" + digits400 + ":00:00\" gives no time of day"),

      lenient("a header line of 1 MB", {.key = "BAD", .samples = {1, 2}, .lines = {{5, std::string(1 << 20, 'h')}}},
              {.key = "BAD", .samples = {1, 2}}),
      // 1,048,581 bytes: past the longest line read, where the input is taken to end.
      {"a sample line of 1 MB and 5 bytes",
       export_text({{.key = "BAD", .count = "2", .sample_lines = {"1, 2," + std::string(1 << 20, ' ')}}, good}), 1,
       {"site.txt line 31: longer than 1048576 bytes", "header is line 1; that block is left out", no_set_written},
       "", no_sets, "site.par"},
      {"a text line of 1 MB between blocks", std::string(1 << 20, 'x') + "\n" + good_text, 0, {}, good_text},

      lenient("NUL and bytes above 127 in skipped lines",
              {.key = "BAD", .samples = {1}, .lines = {{3, std::string("\0\xff\x80", 3)}, {27, "\xfe"}}},
              {.key = "BAD", .samples = {1}}),
      lenient("NUL and bytes above 127 in the rate line", {.key = "BAD", .samples = {1}, .rate = std::string("50\0\xff", 4)},
              {.key = "BAD", .samples = {1}, .rate = "50"}),
      said("NUL in the count line", {.key = "BAD", .samples = {1, 2}, .count = std::string("2\0", 2)},
           {.key = "BAD", .samples = {1, 2}},
           std::string("site.txt line 26: set BAD: the count line reads \"2\0\", which is not a plain whole number; "
                       "the block is read as holding 2 samples\n", 128)),
      said("NUL and bytes above 127 in sample lines",
           {.key = "BAD", .count = "5", .sample_lines = {std::string("1\0, 2\xff, \xff", 9) + "3, 4,5 ,", ""}},
           {.key = "BAD", .samples = {1, 2, 0, 4, 5}},
           std::string("site.txt line 31: set BAD: 1 sample line is not as its block says (in the first, value 1 is "
                       "not a number (`1\0`)); the data file holds the values as read\n", 153)),
      refused("NUL in the key", {.key = std::string("B\0D", 3), .samples = {1}},
              bad_key),

      refused("key with a slash", {.key = "a/b", .samples = {1}}, bad_key),
      refused("key with a backslash", {.key = "a\\b", .samples = {1}}, bad_key),
      refused("key with a colon", {.key = "a:b", .samples = {1}}, bad_key),
      refused("key with a control character", {.key = "a\x01" "b", .samples = {1}}, bad_key),
      refused("an empty key", {.key = "", .samples = {1}, .station = " \t"}, bad_key),
      // Shown raw here; the real console shows them as \xNN.
      refused("escape bytes in the key", {.key = "\x1b[H", .samples = {1}},
              bad_key),
      refused("escape bytes in the station text",
              {.key = "ESC", .samples = {1}, .rate = "0", .station = "\x1b[2J\x1b]0;x\x07  00  "},
              no_rate),

      // A data file never replaces the export or the parameter files; names
      // are compared ignoring case, as Windows and FAT cards compare them.
      own_file("txt", "site.txt"), own_file("par", "site.par"), own_file("plp", "site.plp"),
      own_file("TXT", "site.txt"), own_file("PAR", "site.par"), own_file("Plp", "site.plp"),

      // A key that comes back replaces its earlier set's data file: the files
      // are those of the later set written twice, and the loss is said.
      {"a key that comes back",
       export_text({{.key = "AAA", .samples = {1}}, {.key = "BBB", .samples = {2}}, {.key = "AAA", .samples = {3}}}), 1,
       {"site.txt line 63: the data file site.AAA of set AAA replaces site.AAA, written for the set whose header is "
        "line 1; that set's samples are in no output now\n"},
       export_text({{.key = "AAA", .samples = {3}}, {.key = "BBB", .samples = {2}}, {.key = "AAA", .samples = {3}}})},
      // In memory both names stay, as in a folder that tells case apart
      // (Run.KeysThatDifferOnlyInCase).
      {"keys that differ only in case", case_pair, 0, {}, case_pair},

      // A header line where an empty remainder line is due opens the next block; nothing is lost.
      {"no empty remainder line before a header, count 10",
       without_last_line(testing::block_text({.key = "TEN", .samples = testing::ramp(10)})) + good_text, 0, {},
       export_text({{.key = "TEN", .samples = testing::ramp(10)}, good})},
      {"no empty remainder line before a header, count 0",
       without_last_line(testing::block_text({.key = "ZER", .samples = {}})) + good_text, 0, {}, good_text},
      {"no empty remainder line before a header, count -5",
       without_last_line(testing::block_text({.key = "NEG", .samples = {}, .count = "-5"})) + good_text, 1,
       {"site.txt line 26: negative sample count -5 in a block of set NEG; the block holds no samples\n"}, good_text},
      // Anywhere else inside a block a header line means the block is damaged:
      // it is left out, its set keeps its complete blocks, and the header's
      // key decides whether the set goes on.
      {"a header line among the sample lines", export_text({cut3}) + cut_after(cut12, 30) + good_text, 1,
       {header_inside("CUT", 63, 32)}, export_text({cut3, good})},
      {"a header line among the sample lines, same key next",
       export_text({cut3}) + cut_after(cut12, 31) + export_text({{.key = "CUT", .samples = {4}, .start = "10:23:45.250"}}),
       1, {header_inside("CUT", 64, 32)}, export_text({cut3, {.key = "CUT", .samples = {4}, .start = "10:23:45.250"}})},
      {"a header line for a remainder line with samples", export_text({cut3}) + cut_after(cut12, 31) + good_text, 1,
       {header_inside("CUT", 64, 32)}, export_text({cut3, good})},
      {"a header line among the 29 header lines", export_text({cut3}) + cut_after(cut12, 10) + good_text, 1,
       {header_inside("CUT", 43, 32)}, export_text({cut3, good})},
      {"a header line as the rate line", export_text({cut3}) + cut_after(cut12, 15) + good_text, 1,
       {header_inside("CUT", 48, 32)}, export_text({cut3, good})},
      {"a header line as the count line", export_text({cut3}) + cut_after(cut12, 24) + good_text, 1,
       {header_inside("CUT", 57, 32)}, export_text({cut3, good})},
  };

  // Cut after each of the block's lines 1 to 31 (header, 29 lines, two of
  // three sample lines): the block is left out, earlier blocks stay.
  const std::string first = export_text({good});
  for (int line = 1; line <= 31; ++line) {
    all.push_back({"cut after line " + std::to_string(line), first + cut_after(cut12, line), 1,
                   {"site.txt: the input ends inside the block of set CUT whose header is line 32; that block is left "
                    "out\n"},
                   good_text});
  }
  return all;
}

// clang-format on
TEST(BadInput, EachCaseEndsCleanly) {
  for (const BadInput& c : cases()) {
    SCOPED_TRACE(c.name);
    testing::MemoryFileSystem before;
    if (!c.kept.empty()) before.files[c.kept] = older_file;
    const auto run = testing::run_export(c.input, before);
    EXPECT_EQ(run.status, c.status);
    if (c.messages.empty()) {
      EXPECT_EQ(run.errors, "");
    }
    for (const std::string& message : c.messages) EXPECT_NE(run.errors.find(message), std::string::npos) << run.errors;
    // Every message is a problem on record, with its place as the message begins.
    std::string recorded;
    for (const Problem& problem : run.problems) {
      recorded += problem.message + "\n";
      if (!problem.place.file.empty()) {
        EXPECT_EQ(problem.message.rfind(place_text(problem.place), 0), 0u) << problem.message;
      }
      if (!problem.set.empty()) {
        EXPECT_NE(problem.message.find(problem.set), std::string::npos) << problem.message;
      }
    }
    EXPECT_EQ(recorded, run.errors);
    EXPECT_EQ(run.problems.empty(), run.status == 0);
    EXPECT_EQ(run.fs.files.at("site.txt"), c.input);  // the export is never replaced
    if (!c.kept.empty()) {
      EXPECT_EQ(run.files.at(c.kept), older_file);
    }
    if (c.files) {
      EXPECT_EQ(run.files, *c.files);
    } else {
      const auto clean = testing::run_export(c.clean, before);
      EXPECT_EQ(run.files, clean.files);
      EXPECT_EQ(run.fs.committed, clean.fs.committed);
    }
    EXPECT_EQ(run.fs.open_outputs, 0);
  }
}

TEST(BadInput, HighBytesInTheKeyMakeAnOrdinaryName) {
  const auto run = testing::run_export(export_text({{.key = "H\xe9Z", .samples = {1}}}));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.files.count("site.H\xe9Z"), 1u);
  EXPECT_EQ(run.files.at("site.plp"), "1, 1, 30, 20, 0, 0.8; \nsitew.H\xe9Z\n");
}

}  // namespace
}  // namespace chansplit
