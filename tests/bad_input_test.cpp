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

using testing::TestBlock;
using testing::export_text;
using Files = std::map<std::string, std::string>;

const TestBlock good{.key = "OK1", .samples = {5, 6, 7}, .start = "10:30:00", .end = "10:40:00"};
const std::string good_text = export_text({good});
const Files no_sets{{"site.par", "twi  0 0 0 0\nend  frei\n"}, {"site.plp", "1, 0, 30, 20, 0, 0.8; \n"}};
const std::string digits400(400, '7');

struct BadInput {
  std::string name;
  std::string input;
  int status;
  std::vector<std::string> messages;  // each must appear on stderr; none means stderr stays empty
  std::string clean;                  // an export whose files these must equal...
  std::optional<Files> files = {};    // ...or the files themselves
};

BadInput refused(std::string name, TestBlock bad, std::string reason) {
  const std::string key = bad.key;
  return {name, export_text({bad, good}), 1, {"set " + key + " is not written: ", reason}, good_text};
}

BadInput lenient(std::string name, TestBlock odd, TestBlock plain) {
  return {name, export_text({odd, good}), 0, {}, export_text({plain, good})};
}

std::vector<BadInput> cases() {
  std::vector<BadInput> all = {
      {"empty file", "", 1, {"site.txt: no data block found"}, "", no_sets},
      {"no header", "Taurus export\nno data here\n", 1, {"site.txt: no data block found"}, "", no_sets},
      {"a header and nothing else", "StnLocChn: STN01 HHZ\n", 1, {"header is line 1; that block is left out"}, "",
       no_sets},
      {"CR-only line ends", [] {
         std::string text = export_text({good});
         for (char& c : text)
           if (c == '\n') c = '\r';
         return text;
       }(), 1, {"header is line 1; that block is left out"}, "", no_sets},

      refused("rate 0", {.key = "BAD", .samples = {1}, .rate = "0"}, "no positive sampling rate"),
      refused("rate -100", {.key = "BAD", .samples = {1}, .rate = "-100"}, "no positive sampling rate"),
      refused("rate text", {.key = "BAD", .samples = {1}, .rate = "fast"}, "no positive sampling rate"),
      refused("rate nothing", {.key = "BAD", .samples = {1}, .rate = ""}, "no positive sampling rate"),
      refused("rate of 400 digits", {.key = "BAD", .samples = {1}, .rate = digits400}, "no positive sampling rate"),

      {"count -5", export_text({{.key = "BAD", .samples = {}, .count = "-5"}, good}), 1,
       {"site.txt line 26: negative sample count -5; the block holds no samples"}, good_text},
      lenient("count 1e3 reads 1", {.key = "BAD", .samples = {9}, .count = "1e3"}, {.key = "BAD", .samples = {9}}),
      {"count beyond any number", export_text({{.key = "BAD", .samples = {1}, .count = "99999999999999999999"}, good}),
       1, {"header is line 1; that block is left out"}, "", no_sets},
      {"count of 400 digits", export_text({{.key = "BAD", .samples = {1}, .count = digits400}, good}), 1,
       {"header is line 1; that block is left out"}, "", no_sets},
      {"count text", export_text({{.key = "BAD", .samples = {1}, .count = "many"}, good}), 1,
       {"site.txt line 26: the count line holds no number; the block holds no samples"}, good_text},
      {"count nothing", export_text({{.key = "BAD", .samples = {1}, .count = " "}, good}), 1,
       {"site.txt line 26: the count line holds no number"}, good_text},

      refused("1,800,001 samples", {.key = "BAD", .samples = testing::ramp(1'800'001)},
              "it holds 1800001 samples, more than the 1800000 a set can hold"),
      refused("sample 1234567890", {.key = "BAD", .samples = {1, 1234567890}},
              "sample 2 (1234567890) needs more than nine positions"),
      refused("sample of 400 digits", {.key = "BAD", .count = "2", .sample_lines = {"1, " + digits400 + ","}},
              "sample 2 (inf) needs more than nine positions"),
      refused("start time of 400 digits", {.key = "BAD", .samples = {1}, .start = digits400 + ":00:00"},
              "does not fit columns 41-60"),
      refused("end time of 400 digits", {.key = "BAD", .samples = {1}, .end = "-" + digits400 + ":00:00"},
              "gives no time of day"),

      lenient("a header line of 1 MB", {.key = "BAD", .samples = {1, 2}, .lines = {{5, std::string(1 << 20, 'h')}}},
              {.key = "BAD", .samples = {1, 2}}),
      // 1,048,581 bytes: past the longest line read, where the input is taken to end.
      {"a sample line of 1 MB and 5 bytes",
       export_text({{.key = "BAD", .count = "2", .sample_lines = {"1, 2," + std::string(1 << 20, ' ')}}, good}), 1,
       {"site.txt line 31: longer than 1048576 bytes", "header is line 1; that block is left out"}, "", no_sets},
      {"a text line of 1 MB between blocks", std::string(1 << 20, 'x') + "\n" + good_text, 0, {}, good_text},

      lenient("NUL and bytes above 127 in skipped lines",
              {.key = "BAD", .samples = {1}, .lines = {{3, std::string("\0\xff\x80", 3)}, {27, "\xfe"}}},
              {.key = "BAD", .samples = {1}}),
      lenient("NUL and bytes above 127 in the rate line", {.key = "BAD", .samples = {1}, .rate = std::string("50\0\xff", 4)},
              {.key = "BAD", .samples = {1}, .rate = "50"}),
      lenient("NUL in the count line", {.key = "BAD", .samples = {1, 2}, .count = std::string("2\0", 2)},
              {.key = "BAD", .samples = {1, 2}}),
      lenient("NUL and bytes above 127 in sample lines",
              {.key = "BAD", .count = "5", .sample_lines = {std::string("1\0, 2\xff, \xff", 9) + "3, 4,5 ,", ""}},
              {.key = "BAD", .samples = {1, 2, 0, 4, 5}}),
      refused("NUL in the key", {.key = std::string("B\0D", 3), .samples = {1}}, "not allowed in a file name"),

      refused("key with a slash", {.key = "a/b", .samples = {1}}, "not allowed in a file name"),
      refused("key with a backslash", {.key = "a\\b", .samples = {1}}, "not allowed in a file name"),
      refused("key with a colon", {.key = "a:b", .samples = {1}}, "not allowed in a file name"),
      refused("key with a control character", {.key = "a\x1b" "b", .samples = {1}}, "not allowed in a file name"),
      refused("an empty key", {.key = "", .samples = {1}, .station = " \t"}, "the key is empty"),
  };

  // Cut after each of the block's lines 1 to 31 (header, 29 lines, two of
  // three sample lines): the block is left out, earlier blocks stay.
  const std::string first = export_text({good});
  const std::string cut = testing::block_text({.key = "CUT", .samples = testing::ramp(12)});
  std::size_t end = cut.find('\n');
  for (int line = 1; line <= 31; ++line) {
    end = cut.find('\n', end + 1);
    all.push_back({"cut after line " + std::to_string(line), first + cut.substr(0, end + 1), 1,
                   {"site.txt: the input ends inside the block whose header is line 32; that block is left out"},
                   good_text});
  }
  return all;
}

TEST(BadInput, EachCaseEndsCleanly) {
  for (const BadInput& c : cases()) {
    SCOPED_TRACE(c.name);
    const auto run = testing::run_export(c.input);
    EXPECT_EQ(run.status, c.status);
    if (c.messages.empty()) {
      EXPECT_EQ(run.errors, "");
    }
    for (const std::string& message : c.messages) EXPECT_NE(run.errors.find(message), std::string::npos) << run.errors;
    EXPECT_EQ(run.files, c.files ? *c.files : testing::run_export(c.clean).files);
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
