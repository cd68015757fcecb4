// One export in pieces on several threads against the same export read in
// order on one: every output byte, the transcript, the messages and the
// status must be the same, whether the export takes pieces or, not being
// of the usual shape, falls back to the reading in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "conversion/run_conversion.hpp"
#include "support/export_builder.hpp"
#include "support/memory_files.hpp"
#include "support/run_harness.hpp"
#include "support/temp_folder.hpp"

namespace chansplit {
namespace {

using testing::export_text;
using testing::TestBlock;
using testing::with_crlf;

// Whether the export took pieces: its sample lines were written at offsets.
bool took_pieces(const testing::Run& run) {
  long long bytes = 0;
  for (const auto& [name, content] : run.files)
    if (name != "site.txt" && name != "site.par" && name != "site.plp" && name != "site.svg")
      bytes += static_cast<long long>(content.size());
  return run.fs.positioned_bytes > bytes / 2;
}

// Converted both ways, with pieces of `piece_lines` lines, with and
// without the picture; whether the pieces were taken, where it matters.
void expect_both_ways_alike(const std::string& text, long long piece_lines, int takes_pieces = -1) {
  for (const bool plot : {false, true}) {
    SCOPED_TRACE(plot ? "with the picture" : "without the picture");
    const testing::Run one = testing::run_job(text, {.plot = plot});
    const testing::Run pieces =
        testing::run_job(text, {.plot = plot, .piece_helpers = 3, .piece_lines = piece_lines, .pieces_always = true});
    EXPECT_EQ(pieces.status, one.status);
    EXPECT_EQ(pieces.transcript, one.transcript);
    EXPECT_EQ(pieces.errors, one.errors);
    EXPECT_TRUE(pieces.files == one.files);
    if (pieces.files != one.files)
      for (const auto& [name, content] : one.files)
        EXPECT_TRUE(pieces.files.count(name) && pieces.files.at(name) == content) << name;
    EXPECT_EQ(pieces.fs.committed, one.fs.committed);
    EXPECT_EQ(pieces.fs.open_outputs, 0);
    if (takes_pieces >= 0) EXPECT_EQ(took_pieces(pieces), takes_pieces == 1);
  }
}

std::string example() { return testing::file_bytes(CHANSPLIT_SOURCE_DIR "/examples/site.txt"); }

TEST(Pieces, TheExampleAndItsCrLfTakePiecesAlike) {
  for (const long long lines : {1LL, 3LL, 4'000LL}) {
    SCOPED_TRACE(lines);
    expect_both_ways_alike(example(), lines, 1);
    expect_both_ways_alike(with_crlf(example()), lines, 1);
  }
}

// Pieces of a few lines, and pieces just past and short of the share the
// reading in order parses at once, so that they straddle its edges; blocks
// whose counts leave remainder lines; a sample too wide in a later piece;
// a line short of its values in the middle of a piece.
TEST(Pieces, SmallAndOddPiecesOfLongSets) {
  std::vector<TestBlock> blocks;
  for (int i = 0; i < 3; ++i) blocks.push_back({.key = "HHZ", .samples = testing::ramp(7'777, 1.0 + 7'777 * i)});
  blocks.push_back({.key = "HHN", .samples = testing::ramp(20'003, -5)});
  blocks.push_back({.key = "HHE", .samples = {}});
  blocks.push_back({.key = "HHE", .samples = testing::ramp(12)});
  for (const long long lines : {3LL, 3'999LL, 4'001LL}) {
    SCOPED_TRACE(lines);
    expect_both_ways_alike(export_text(blocks), lines, 1);
  }
  std::vector<TestBlock> too_wide = blocks;
  too_wide[1].samples[7'000] = 1e10;
  expect_both_ways_alike(export_text(too_wide), 100, 1);
  std::vector<TestBlock> short_line = blocks;
  short_line[3].sample_lines.clear();
  for (int i = 0; i < 4'000; ++i) short_line[3].sample_lines.push_back(i == 2'500 ? "1, 2," : "1, 2, 3, 4, 5,");
  short_line[3].samples.clear();
  short_line[3].count = "20000";
  expect_both_ways_alike(export_text(short_line), 1'000, 1);
}

// Exports not of the usual shape are read in order, whole: the same files
// and messages either way.
TEST(Pieces, UnusualExportsFallBackAlike) {
  const std::string first = testing::block_text({.key = "AAA", .samples = testing::ramp(3'000)});
  const std::string second = testing::block_text({.key = "AAA", .samples = testing::ramp(4'000)});
  const std::string third = testing::block_text({.key = "BBB", .samples = testing::ramp(12)});
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"a header line inside a block", first + testing::first_lines(second, 400) + third},
      {"a cut last block", first + testing::first_lines(second, 400)},
      {"a count line that is not a plain number",
       first + export_text({{.key = "AAA", .samples = testing::ramp(10), .count = "1e1"}})},
      {"a stray sample line between blocks", first + "1, 2,\n" + third},
      {"a last line without its line end", first + third.substr(0, third.size() - 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_both_ways_alike(c.text, 50, 0);
  }
}

// Line 2's sample count (its first ten columns) against the sample lines
// the data file holds.
void expect_data_files_match_their_line_2(const testing::Run& run) {
  for (const auto& [name, content] : run.files) {
    if (name.ends_with(".txt") || name.ends_with(".par") || name.ends_with(".plp") || name.ends_with(".svg")) continue;
    SCOPED_TRACE(name);
    const std::size_t line_2 = content.find('\n') + 1;
    const long long lines = std::count(content.begin(), content.end(), '\n');
    EXPECT_EQ(std::stoll(content.substr(line_2, 10)), lines - 2);
  }
}

// An export still being copied, or written over, while it is converted.
// Changed once its plan is made (before the reading in order begins, or
// after its first share, while pieces run): where what is read no longer
// agrees with the plan, the export is said to have changed; whatever is
// kept matches its own line 2, and no output is left open.
TEST(Pieces, AnExportThatChangesAfterItsPlan) {
  std::vector<TestBlock> blocks;
  for (int i = 0; i < 3; ++i) blocks.push_back({.key = "HHZ", .samples = testing::ramp(12'000, 1.0 + 12'000 * i)});
  blocks.push_back({.key = "HHN", .samples = testing::ramp(12'000)});
  blocks.push_back({.key = "HHE", .samples = testing::ramp(12'000, 7)});
  const std::string text = export_text(blocks);
  // Written over in place: the same size.
  const auto written_over = [&text](std::size_t at, std::string_view with) {
    std::string changed = text;
    return changed.replace(at, with.size(), with);
  };
  const std::size_t last_set = text.find("HHE");
  const std::size_t second_block = text.find("HHZ", text.find("HHZ") + 3);
  // Said where the reading in order meets the change: `said_up_to` is the
  // last read number at which it still lies ahead of it (0: never said).
  const struct {
    const char* name;
    std::string changed;
    int said_up_to;
  } cases[] = {
      {"a block added at the end", text + testing::block_text({.key = "HHX", .samples = testing::ramp(40)}), 2},
      {"cut inside the last set's samples", text.substr(0, last_set + 30'000), 2},
      {"cut inside a sample line before the last set", text.substr(0, last_set - 30), 2},
      {"cut before the last set", text.substr(0, text.rfind('\n', last_set) + 1), 2},
      {"the last set's channel written over", written_over(last_set, "HHX"), 2},
      {"the channel of a set's middle block written over", written_over(second_block, "HHX"), 1},
      {"a station text written over", written_over(text.rfind("STN01"), "XTN01"), 0},
  };
  for (const int read : {1, 2}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", at read " + std::to_string(read));
      testing::MemoryFileSystem fs(testing::Faults{.change_at_read = read, .changed_input = c.changed});
      const testing::Run run =
          testing::run_job(text, {.piece_helpers = 3, .piece_lines = 500, .pieces_always = true}, std::move(fs));
      EXPECT_EQ(run.fs.open_outputs, 0);
      expect_data_files_match_their_line_2(run);
      if (read <= c.said_up_to) {
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.errors.find("site.txt: the export changed while it was converted"), std::string::npos)
            << run.errors;
      } else {
        EXPECT_EQ(run.status, 0) << run.errors;
      }
    }
  }
  // Changed in size while the plan is made: seen before any piece is given
  // out, so the export is converted in order, as it now is.
  for (const auto& c : cases) {
    if (c.changed.size() == text.size()) continue;
    SCOPED_TRACE(std::string(c.name) + ", while planning");
    testing::MemoryFileSystem fs(testing::Faults{.change_at_offset_read = 2, .changed_input = c.changed});
    const testing::Run run =
        testing::run_job(text, {.piece_helpers = 3, .piece_lines = 500, .pieces_always = true}, std::move(fs));
    const testing::Run in_order = testing::run_job(c.changed, {});
    EXPECT_EQ(run.status, in_order.status);
    EXPECT_EQ(run.errors, in_order.errors);
    EXPECT_TRUE(run.files == in_order.files);
    EXPECT_EQ(run.fs.open_outputs, 0);
  }
}

TEST(Pieces, TheFuzzSeedsAlike) {
  for (const auto& entry : std::filesystem::directory_iterator(CHANSPLIT_SOURCE_DIR "/tests/fuzz/seeds")) {
    SCOPED_TRACE(entry.path().filename().string());
    expect_both_ways_alike(testing::file_bytes(entry.path().string()), 2);
  }
}

}  // namespace
}  // namespace chansplit
