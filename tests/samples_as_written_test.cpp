// Exports whose samples are not laid out as their blocks say: a damaged sample
// line, a count line that is not a plain whole number, samples standing
// outside any block, an input without any block. Each case gives the whole of
// stderr and the status; every file written must be byte for byte what the
// plain reading rules give, which is what an export holding those values as a
// recorder writes them converts to.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/export_builder.hpp"
#include "support/run_harness.hpp"

namespace chansplit {
namespace {

using testing::export_text;
using testing::first_lines;
using testing::TestBlock;
using Lines = std::vector<std::string>;
using Samples = std::vector<double>;

const Lines twelve = {"   300,    815,   1331,   1595,    347,", "  -669,  -1008,  -1634,  -1085,    325,",
                      "   821,   1349,"};
const Samples twelve_values = {300, 815, 1331, 1595, 347, -669, -1008, -1634, -1085, 325, 821, 1349};

// A block of set HHZ whose count line reads `count`, with these sample lines.
TestBlock as_written(const std::string& count, const Lines& lines, const std::string& key = "HHZ") {
  // The count is passed on as text, so it can disagree with the lines or be no number at all.
  // `samples` stays empty, since the builder writes the given lines instead.
  return {.key = key, .count = count, .sample_lines = lines};
}

// The block a recorder would have written for the values read.
TestBlock as_read(const Samples& values, const std::string& key = "HHZ") { return {.key = key, .samples = values}; }

Lines with_line(std::size_t at, const std::string& line, Lines lines = twelve) {
  // `lines` is a copy, so `twelve` stays whole for the next case; `at` throws on an index past the
  // last line.
  lines.at(at) = line;
  return lines;
}

// A run that writes no set says so last.
const std::string no_set = "site.txt: no set was written, so its control file and plot list are not built\n";

const std::string cr_hint = " (its lines seem to end in CR alone, which is not a line end here)";

std::string damaged(int line, const std::string& first, int lines = 1, const std::string& hint = "") {
  return "site.txt line " + std::to_string(line) + ": set HHZ: " + std::to_string(lines) +
         (lines == 1 ? " sample line is not as its block says (" : " sample lines are not as their blocks say (") +
         first + "); the data file holds the values as read" + hint + "\n";
}

// An export cut off in its last line (a copy that stopped short): said as that.
std::string cut_off(int line, const std::string& reason) {
  return "site.txt line " + std::to_string(line) +
         ": set HHZ: the export seems cut off in this line, its last, which has no line end and is not as its block "
         "says (" +
         reason +
         "); the set's last samples in the data file are what is left of the line, not the recorder's "
         "values\n";
}

// The text without its last `bytes` bytes, as `head -c -N` leaves it.
std::string cut(const std::string& text, std::size_t bytes) { return text.substr(0, text.size() - bytes); }

std::string odd_count(const std::string& text, const std::string& samples) {
  return "site.txt line 26: set HHZ: the count line reads \"" + text +
         "\", which is not a plain whole number; the block is read as holding " + samples + "\n";
}

// `lines` and `what` bring their own singular or plural. The key is that of the block in front, so
// samples between an HHZ and an HHN block are reported for HHZ.
std::string stray(const std::string& lines, const std::string& what, const std::string& key = "HHZ") {
  return "site.txt " + lines + ": set " + key + ": " + what + " not converted\n";
}

// `status` and `errors` are compared exactly. The files are not spelled out but compared with
// those of a second run on `clean`, so a case depends on the values read and not on the output
// layout.
struct Case {
  std::string name;
  std::string input;
  int status;
  std::string errors;  // the whole of stderr
  std::string clean;   // an export whose files (and their creation order) these must equal; empty: none at all
};

// The cases are laid out by hand.
// clang-format off
std::vector<Case> cases() {
  const std::string other = export_text({{.key = "HHN", .samples = {7, 8, 9}}});
  const std::string two_lines_out = stray("lines 32 to 33", "2 sample lines stand outside any block; their samples are");
  const std::string more_than_one = "the first holds more than the 1 value its block needs; the rest are left out";
  return {
      {"a short line", export_text({as_written("12", with_line(1, "  -669,  -1008,"))}), 1,
       damaged(32, "the first holds 2 of the 5 values its block needs"),
       export_text({as_read({300, 815, 1331, 1595, 347, -669, -1008, 0, 0, 0, 821, 1349})})},
      {"an empty line", export_text({as_written("12", with_line(1, ""))}), 1,
       damaged(32, "the first holds 0 of the 5 values its block needs"),
       export_text({as_read({300, 815, 1331, 1595, 347, 0, 0, 0, 0, 0, 821, 1349})})},
      {"a line of two values", export_text({as_written("12", with_line(0, "3,4"))}), 1,
       damaged(31, "the first holds 2 of the 5 values its block needs"),
       export_text({as_read({3, 4, 4, 4, 4, -669, -1008, -1634, -1085, 325, 821, 1349})})},
      {"a text field", export_text({as_written("12", with_line(1, "  -669,  -1008,  n/a,  -1085,    325,"))}), 1,
       damaged(32, "in the first, value 3 is not a number (`n/a`)"),
       export_text({as_read({300, 815, 1331, 1595, 347, -669, -1008, 0, -1085, 325, 821, 1349})})},
      {"an exponent", export_text({as_written("12", with_line(0, "   3e2,    815,   1331,   1595,    347,"))}), 1,
       damaged(31, "in the first, value 1 is not a number (`3e2`)"),
       export_text({as_read({3, 815, 1331, 1595, 347, -669, -1008, -1634, -1085, 325, 821, 1349})})},
      {"six values", export_text({as_written("12", with_line(0, twelve[0] + "    999,"))}), 1,
       damaged(31, "the first holds more than the 5 values its block needs; the rest are left out"),
       export_text({as_read(twelve_values)})},
      // Two lines of the set's two blocks: one message, the first line's reason.
      {"damaged lines in two blocks of a set",
       export_text({as_written("12", with_line(2, "   821, x")), as_written("12", with_line(0, "1, 2, 3, 4"))}), 1,
       damaged(33, "in the first, value 2 is not a number (`x`)", 2),
       export_text({as_read({300, 815, 1331, 1595, 347, -669, -1008, -1634, -1085, 325, 821, 0}),
                    as_read({1, 2, 3, 4, 4, -669, -1008, -1634, -1085, 325, 821, 1349})})},
      // Only complete blocks count, and a refused set gets only its refusal.
      {"a damaged line in a block cut off",
       export_text({as_read({1, 2, 3})}) + first_lines(testing::block_text(as_written("12", with_line(0, "1, 2"))), 31),
       1,
       "site.txt: the input ends inside the block of set HHZ whose header is line 32; that block is left out\n",
       export_text({as_read({1, 2, 3})})},
      {"a damaged line in a refused set",
       export_text({{.key = "HHZ", .rate = "0", .count = "12", .sample_lines = with_line(0, "1, 2")}}), 1,
       "site.txt line 17: the rate line gives no positive sampling rate; set HHZ is not written\n" + no_set,
       export_text({as_read({})})},
      // The bytes are still converted as read; only the message differs.
      {"an export cut off in its remainder line", cut(export_text({as_written("12", twelve)}), 9), 1,
       cut_off(33, "it holds 1 of the 2 values its block needs"),
       export_text({as_read({300, 815, 1331, 1595, 347, -669, -1008, -1634, -1085, 325, 821, 0})})},
      // The last value read was cut too (-1634 to -163), and repeated.
      {"an export cut off in its last full line",
       cut(export_text({as_written("10", {twelve[0], twelve[1], ""})}), 20), 1,
       cut_off(32, "it holds 3 of the 5 values its block needs"),
       export_text({as_read({300, 815, 1331, 1595, 347, -669, -1008, -163, -163, -163})})},
      {"a cut-off last line after a damaged one",
       cut(export_text({as_written("12", with_line(0, "3,4"))}), 9), 1,
       damaged(31, "the first holds 2 of the 5 values its block needs") +
       cut_off(33, "it holds 1 of the 2 values its block needs"),
       export_text({as_read({3, 4, 4, 4, 4, -669, -1008, -1634, -1085, 325, 821, 0})})},
      // Every value is closed by a comma, so a last line without a line end
      // whose last value has none may have lost digits of it.
      {"an export cut off inside the last value of its remainder line", cut(export_text({as_written("12", twelve)}), 3), 1,
       cut_off(33, "it has no comma after its last value"),
       export_text({as_read({300, 815, 1331, 1595, 347, -669, -1008, -1634, -1085, 325, 821, 134})})},
      {"an export cut off inside the last value of its last full line",
       cut(export_text({as_written("10", {twelve[0], twelve[1], ""})}), 4), 1,
       cut_off(32, "it has no comma after its last value"),
       export_text({as_read({300, 815, 1331, 1595, 347, -669, -1008, -1634, -1085, 32})})},
      {"an export cut off just before its last comma", cut(export_text({as_written("12", twelve)}), 2), 1,
       cut_off(33, "it has no comma after its last value"), export_text({as_read(twelve_values)})},
      {"a last line without its line end, as its block says", cut(export_text({as_written("12", twelve)}), 1), 0,
       "", export_text({as_read(twelve_values)})},
      {"a full line without its last comma", export_text({as_written("12", with_line(0, "   300,    815,   1331,   1595,    347"))}), 0,
       "", export_text({as_read(twelve_values)})},
      {"values with a fraction", export_text({as_written("12", with_line(0, "  300.4, +815., -1331.5, .5, -.5,"))}), 0,
       "", export_text({as_read({300.4, 815, -1331.5, 0.5, -0.5, -669, -1008, -1634, -1085, 325, 821, 1349})})},
      {"a remainder line with too few values", export_text({as_written("12", with_line(2, "   821,"))}), 1,
       damaged(33, "the first holds 1 of the 2 values its block needs"),
       export_text({as_read({300, 815, 1331, 1595, 347, -669, -1008, -1634, -1085, 325, 821, 0})})},
      {"the line after a count of 10 holding samples", export_text({as_written("10", twelve)}), 1,
       "site.txt line 33: set HHZ: the count line (line 26) states 10 samples, so this line holds none of the "
       "block's, yet it reads as a sample line; its samples are not converted\n",
       export_text({as_read({300, 815, 1331, 1595, 347, -669, -1008, -1634, -1085, 325})})},
      {"a count of 0 in front of 12 samples", export_text({as_written("0", twelve)}), 1,
       "site.txt line 31: set HHZ: the count line (line 26) states 0 samples, so this line holds none of the "
       "block's, yet it reads as a sample line; its samples are not converted\n" + two_lines_out + no_set,
       export_text({as_read({})})},
      {"a count of 1 in front of 12 samples", export_text({as_written("1", twelve)}), 1,
       two_lines_out + damaged(31, more_than_one), export_text({as_read({300})})},
      {"a count of 1e3 in front of 12 samples", export_text({as_written("1e3", twelve)}), 1,
       odd_count("1e3", "1 sample") + two_lines_out + damaged(31, more_than_one), export_text({as_read({300})})},
      {"a count of 0x4B0", export_text({as_written("0x4B0", twelve)}), 1,
       odd_count("0x4B0", "0 samples") +
       "site.txt line 31: set HHZ: the count line (line 26) states 0 samples, so this line holds none of the "
       "block's, yet it reads as a sample line; its samples are not converted\n" + two_lines_out + no_set,
       export_text({as_read({})})},
      // Every sample is read, yet the block's layout was a guess.
      {"a count of 12 samples", export_text({as_written("12 samples", twelve)}), 1,
       odd_count("12 samples", "12 samples"), export_text({as_read(twelve_values)})},
      {"stray sample lines between blocks",
       export_text({as_read({1, 2, 3})}) + "  1, 2, 3,\n  4, 5,\nnote\n6, 7\n" + other, 1,
       stray("lines 32 to 33", "2 sample lines stand outside any block; their samples are") +
       stray("line 35", "1 sample line stands outside any block; its samples are"),
       export_text({as_read({1, 2, 3})}) + other},
      {"stray sample lines after the last block", export_text({as_read({1, 2, 3})}) + "\n-4, 5,\n", 1,
       stray("line 33", "1 sample line stands outside any block; its samples are"), export_text({as_read({1, 2, 3})})},
      {"a preamble before the first header", "Taurus export\n  1, 2, 3,\n" + export_text({as_read(twelve_values)}),
       0, "", export_text({as_read(twelve_values)})},
      {"a notes file with no header", "notes from the field\n  1, 2, 3,\n", 1,
       "site.txt: no data block found (no line read holds \"StnLocChn:\"), so it is no export; nothing is written\n",
       ""},
      // A CR left in a line is no blank, and the messages say where it comes from.
      {"a CR left in the sample lines",
       export_text({as_written("12", {twelve[0] + "\r\r", twelve[1], twelve[2] + "\r\r"})}), 1,
       damaged(31, "the first holds more than the 5 values its block needs; the rest are left out", 2, cr_hint),
       export_text({as_read(twelve_values)})},
      {"CR CR LF line ends", testing::with_line_ends(export_text({as_read({1, 2, 3})}), "\r\r\n"), 1,
       "site.txt line 26: set HZ\r: the count line reads \"3\r\", which is not a plain whole number; the block is "
       "read as holding 3 samples" + cr_hint + "\n"
       "site.txt line 1: the key is empty or holds a character not allowed in a file name; set HZ\r is not "
       "written" + cr_hint + "\n" + no_set,
       export_text({as_read({})})},
  };
}
// clang-format on

TEST(SamplesAsWritten, EachCaseIsSaidAndConvertedAsRead) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const auto run = testing::run_export(c.input);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.errors, c.errors);
    if (c.clean.empty()) {
      EXPECT_TRUE(run.fs.created.empty());
      EXPECT_TRUE(run.files.empty());
      continue;
    }
    const auto clean = testing::run_export(c.clean);
    EXPECT_EQ(clean.errors, clean.files.empty() ? no_set : "");
    EXPECT_EQ(run.files, clean.files);
    EXPECT_EQ(run.fs.committed, clean.fs.committed);
  }
}

}  // namespace
}  // namespace chansplit
