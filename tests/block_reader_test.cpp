/*
 * Checks how the text of data blocks becomes rounded samples and running totals of a set. The
 * first tests call the line parsers directly; the later ones go through read_all, which takes each
 * header line itself and leaves the rest of the block to read_block. Samples flow into a
 * collecting sink, while the ChannelSet carries counts, times and the first misfit from block to
 * block, and from one read_all call to the next if the same set is passed. Samples can reach the
 * sink before their block proves complete, so the caller must take them back when it does not.
 */
#include "taurus/block_reader.hpp"
#include "taurus/time_of_day.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "support/export_builder.hpp"
#include "support/memory_files.hpp"
#include "taurus/sample_line.hpp"

namespace chansplit {
namespace {

using testing::TestBlock;
using Samples = std::vector<double>;

Samples parse(const std::string& line, int count) {
  // Preset to -1, which no case expects, so an entry the parser leaves unwritten shows up instead
  // of passing for a 0.
  Samples entries(static_cast<std::size_t>(count), -1);
  parse_sample_line(line, entries.data(), count);
  return entries;
}

TEST(SampleLine, FillsEntriesFromTheWorkingText) {
  // The comma after the last value does not begin another one.
  EXPECT_EQ(parse("1, 2, 3, 4, 5,", 5), (Samples{1, 2, 3, 4, 5}));
  EXPECT_EQ(parse("  -12.5,7,8,9,10", 5), (Samples{-12.5, 7, 8, 9, 10}));
  // Fewer values than entries: the last value fills the rest.
  EXPECT_EQ(parse("3,4", 5), (Samples{3, 4, 4, 4, 4}));
  // With no value at all there is no last one to repeat, so the entries read 0.
  EXPECT_EQ(parse("", 5), (Samples{0, 0, 0, 0, 0}));
  EXPECT_EQ(parse("7, 8,", 2), (Samples{7, 8}));
  // Text between the number and the comma is passed over; text that is no number reads 0.
  EXPECT_EQ(parse("1 junk, x, 3", 3), (Samples{1, 0, 3}));
}

// The values that fit run from -99999999 to 999999999, judged after rounding: 999999999.4 fits,
// 999999999.5 becomes 1000000000 and does not. A misfit is stored as INT32_MAX or INT32_MIN by its
// sign. 0.49999999999999994 must give 0; adding 0.5 and cutting off would give 1, as the sum
// rounds up to 1.0 in a double.
TEST(SampleLine, StoresValuesRoundedHalfAwayFromZeroAndNotesTheFirstMisfit) {
  const struct {
    std::string line;
    std::vector<WholeSample> stored;
    long long misfit;  // index of the first misfit, -1 for none
    double value;      // its value as read
  } cases[] = {
      {"-56.6, -56.5, 56.5, 0.5, -0.5", {-57, -57, 57, 1, -1}, -1, 0},
      {"-0.4, 0.49999999999999994, 2.5, 999999999.4, -99999999.4", {0, 0, 3, 999999999, -99999999}, -1, 0},
      {"1, 999999999.5, -99999999.5, 2, 3", {1, INT32_MAX, INT32_MIN, 2, 3}, 1, 999999999.5},
      {"1, 2, 3, -1" + std::string(400, '0') + ", 5",
       {1, 2, 3, INT32_MIN, 5},
       3,
       -std::numeric_limits<double>::infinity()},
      {"7, 12345678901", {7, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX}, 1, 12345678901},
  };
  for (const auto& c : cases) {
    // Both parsers must give the same results for the same line.
    for (const bool padded : {false, true}) {
      // The reader's padding: a line end, then more bytes.
      const std::string text = c.line + "\n" + std::string(64, 'x');
      // Leaves out the 65 bytes of padding (the line end and 64 more), which stay readable behind
      // the view.
      const std::string_view line(text.data(), text.size() - 65);
      // Preset to -2, as -1 is among the expected values here.
      std::vector<WholeSample> stored(5, -2);
      SampleMisfit misfit;
      SampleLineFaults faults;
      if (padded)
        parse_padded_sample_line(line, stored.data(), 5, misfit, faults);
      else
        store_sample_line(line, stored.data(), 5, misfit, faults);
      SCOPED_TRACE(c.line.substr(0, 40) + (padded ? " (padded)" : ""));
      EXPECT_EQ(stored, c.stored);
      // Only the first misfit counts: in the third case entries 1 and 2 both misfit, and index 1
      // is kept.
      EXPECT_EQ(misfit.index, c.misfit);
      if (c.misfit >= 0) {
        EXPECT_EQ(misfit.value, c.value);
      }
    }
  }
}

TEST(TimeOfDay, ReadsTheTimeAfterTheUnderscore) {
  const TimeOfDay t = time_of_day("Start Time: 2026-12-21_10:23:45.250");
  EXPECT_EQ(t.hours, 10);
  EXPECT_EQ(t.minutes, 23);
  // Exact comparison works because 45.25 has an exact binary form.
  EXPECT_EQ(t.seconds, 45.25);
  // Without an underscore the whole line is read.
  EXPECT_EQ(time_of_day("07:08:09").seconds_of_day(), 7 * 3600 + 8 * 60 + 9);
}

// Keeps the samples handed over, and what each block began with.
struct Collected final : SampleSink {
  std::vector<WholeSample> samples;
  std::vector<std::string> titles;
  void block_starts(std::string_view station_text, std::string_view start_line) override {
    titles.push_back(std::string(station_text) + "|" + std::string(start_line));
  }
  // Appends, since a block may be handed over in several shares.
  void take(const WholeSample* given, long long count) override { samples.insert(samples.end(), given, given + count); }
  void take_planned(const PlannedBlock&) override { ADD_FAILURE() << "no block is planned here"; }
};

struct Reading {
  std::vector<BlockResult> results;
  long long lines_read = 0;
  bool at_end = false;
  Samples samples;  // of the blocks read whole
  std::vector<std::string> titles;
};

// Reads the blocks of an export into the set the way the run does: the
// samples of a block left out are dropped.
Reading read_all(const std::string& text, ChannelSet& set) {
  testing::MemoryFileSystem fs;
  fs.files["in"] = text;
  auto source = fs.open_input("in");
  LineReader reader(*source);
  Reading reading;
  Collected sink;
  std::string_view header;
  // The first line of each round is taken as the header unchecked, so the text must hold whole
  // blocks with nothing between them.
  while (reader.read_line(header)) {
    // Marks where this block's samples begin, so that an incomplete block can be cut off again
    // without touching those before it.
    const std::size_t before = sink.samples.size();
    reading.results.push_back(read_block(reader, set, "station", sink));
    if (!reading.results.back().complete()) sink.samples.resize(before);
    if (reading.results.back().ended_early) break;
  }
  reading.samples.assign(sink.samples.begin(), sink.samples.end());
  reading.titles = sink.titles;
  reading.lines_read = reader.line_number();
  reading.at_end = reader.at_end();
  return reading;
}

TEST(ReadBlock, CountsAndRemainderLines) {
  const struct {
    // Five samples go on a line and a remainder line always follows, even an empty one: 12 samples
    // take 2 + 1 lines, 10 also 2 + 1, 0 just 1, and 45003 take 9000 + 1.
    int count;
    long long lines;  // the block's lines after the header
  } cases[] = {{12, 29 + 3}, {10, 29 + 3}, {3, 29 + 1}, {0, 29 + 1}, {45'003, 29 + 9'001}};
  for (const auto& c : cases) {
    ChannelSet set;
    TestBlock block{.samples = testing::ramp(c.count)};
    const Reading reading = read_all(testing::block_text(block), set);
    ASSERT_EQ(reading.results.size(), 1u) << c.count;
    EXPECT_FALSE(reading.results[0].ended_early);
    EXPECT_EQ(reading.lines_read, 1 + c.lines) << c.count;
    EXPECT_TRUE(reading.at_end) << c.count;
    EXPECT_EQ(set.stored_count, c.count);
    EXPECT_EQ(set.declared_total, c.count);
    EXPECT_EQ(reading.samples, testing::ramp(c.count)) << c.count;
  }
}

TEST(ReadBlock, ASecondBlockAppendsAndReplacesEndAndInterval) {
  ChannelSet set;
  const std::string text =
      testing::export_text({{.samples = {1, 2, 3}, .rate = "100", .start = "10:00:00", .end = "10:00:01"},
                            {.samples = {4, 5}, .rate = "50", .start = "11:00:00", .end = "11:00:02"}});
  const Reading reading = read_all(text, set);
  EXPECT_EQ(reading.samples, (Samples{1, 2, 3, 4, 5}));
  // Each block's station text, and the set's first start line.
  EXPECT_EQ(reading.titles, (std::vector<std::string>{"station|Start Time: 2026-12-21_10:00:00",
                                                      "station|Start Time: 2026-12-21_10:00:00"}));
  // The counts add up (3 + 2) and the start stays the first block's, while end and interval come
  // from the latest: 1 / 50 Hz = 0.02 s.
  EXPECT_EQ(set.declared_total, 5);
  EXPECT_EQ(set.start_line, "Start Time: 2026-12-21_10:00:00");
  EXPECT_EQ(set.end_line, "End Time: 2026-12-21_11:00:02");
  EXPECT_EQ(set.interval(), 0.02);
  EXPECT_EQ(set.station_text, "station");
}

TEST(ReadBlock, AnIncompleteBlockLeavesTheSetAsItWas) {
  const std::string first = testing::block_text({.samples = {1, 2, 3}, .rate = "100", .end = "10:00:01"});
  const std::string second = testing::block_text({.samples = testing::ramp(12, 7), .rate = "50"});
  std::vector<std::size_t> line_ends;
  for (auto at = second.find('\n'); at != std::string::npos; at = second.find('\n', at + 1))
    line_ends.push_back(at + 1);
  // Header, 29 lines and 3 for 12 samples. The loop stops one short of the whole block, so its
  // last cut lacks only the remainder line with two samples.
  ASSERT_EQ(line_ends.size(), 33u);
  // Cut the second block after its header, after each of its lines 1-31.
  for (std::size_t kept = 1; kept < line_ends.size(); ++kept) {
    ChannelSet set;
    const Reading reading = read_all(first + second.substr(0, line_ends[kept - 1]), set);
    ASSERT_EQ(reading.results.size(), 2u) << kept;
    EXPECT_TRUE(reading.results[1].ended_early) << kept;
    EXPECT_EQ(set.declared_total, 3) << kept;
    EXPECT_EQ(set.stored_count, 3) << kept;
    // The second block's rate would give 0.02, so 0.01 shows that nothing was taken over from it.
    EXPECT_EQ(set.interval(), 0.01) << kept;
    EXPECT_EQ(set.end_line, "End Time: 2026-12-21_10:00:01") << kept;
    EXPECT_EQ(set.station_text, "station") << kept;
    EXPECT_EQ(reading.samples, (Samples{1, 2, 3})) << kept;
  }
}

TEST(ReadBlock, AnAbsentEmptyRemainderLineAtTheEndLosesNothing) {
  // Both counts are multiples of five, so the remainder line holds nothing but its line end.
  for (const int count : {0, 10}) {
    ChannelSet set;
    std::string text = testing::block_text({.samples = testing::ramp(count)});
    text.pop_back();  // drop the empty remainder line
    const Reading reading = read_all(text, set);
    EXPECT_FALSE(reading.results[0].ended_early) << count;
    EXPECT_EQ(set.declared_total, count);
  }
}

TEST(ReadBlock, NegativeCountHoldsNoSamples) {
  ChannelSet set;
  const Reading reading = read_all(testing::block_text({.samples = {}, .count = "-5"}), set);
  EXPECT_TRUE(reading.results[0].negative_count());
  EXPECT_EQ(reading.results[0].count_line, 26);
  // The negative count is taken as 0, not subtracted from the total.
  EXPECT_EQ(set.declared_total, 0);
  EXPECT_TRUE(reading.at_end);
}

TEST(ReadBlock, RateWithoutAPositiveValueGivesNoInterval) {
  for (const char* rate : {"0", "-100", "text", ""}) {
    ChannelSet set;
    read_all(testing::block_text({.samples = {1}, .rate = rate}), set);
    // NaN compares unequal even to itself, so EXPECT_EQ could not check this.
    EXPECT_TRUE(std::isnan(set.interval())) << rate;
  }
}

TEST(ReadBlock, TheSetKeepsItsFirstMisfitAsRead) {
  // In full lines and in the remainder line, in the first and a later block,
  // in a later share of the parse buffer.
  std::vector<double> misfit_in_a_later_share = testing::ramp(3 * SampleBuffer::capacity);
  misfit_in_a_later_share[2 * SampleBuffer::capacity + 3] = -1e9;
  // A later misfit, which must not replace the one before it.
  misfit_in_a_later_share[2 * SampleBuffer::capacity + 9] = 1e9;
  const struct {
    std::vector<std::vector<double>> blocks;
    // Counted through the whole set: in the third case 7 samples come before the second block,
    // whose entry 1 misfits, giving 7 + 1 = 8.
    long long misfit;
    double value;
  } cases[] = {
      {{{1, 2, 3}}, -1, 0},
      {{{1, 2, 3, 4, 5, 6, 1e9, 8}}, 6, 1e9},
      {{{1, 2, 3, 4, 5, 6, 7}, {1, -1e8, 3, 4e9}}, 8, -1e8},
      {{{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 1234567890.5}, {2e9}}, 10, 1234567890.5},
      {{misfit_in_a_later_share}, 2 * SampleBuffer::capacity + 3, -1e9},
  };
  for (const auto& c : cases) {
    ChannelSet set;
    std::string text;
    for (const auto& samples : c.blocks) text += testing::block_text({.samples = samples});
    read_all(text, set);
    EXPECT_EQ(set.first_misfit.index, c.misfit);
    if (c.misfit >= 0) {
      EXPECT_EQ(set.first_misfit.value, c.value);
    }
  }
}

// A set two samples short of what line 2's count holds: its next blocks are
// read, to stay in step, but none of their samples is parsed or handed on.
TEST(ReadBlock, PastTheMostSamplesNothingIsTakenButTheLinesAreRead) {
  ChannelSet set;
  std::string text = testing::block_text({.samples = {7}});
  read_all(text, set);
  // Sets the counts by hand, as reading that many samples would be far too long for a test.
  set.stored_count = set.declared_total = ChannelSet::most_samples - 2;
  text = testing::block_text({.samples = {1, 2, 3}}) + testing::block_text({.samples = {9}});
  const Reading reading = read_all(text, set);
  ASSERT_EQ(reading.results.size(), 2u);
  EXPECT_TRUE(reading.at_end);
  EXPECT_EQ(set.declared_total, ChannelSet::most_samples + 2);
  EXPECT_TRUE(set.overflowed());
  // The total at the block that first went over, most_samples - 2 + 3; the next block raises
  // declared_total to + 2 but leaves this alone.
  EXPECT_EQ(set.overflow_total, ChannelSet::most_samples + 1);
  // Not even the two samples that would still have fitted are taken.
  EXPECT_TRUE(reading.samples.empty());
}

}  // namespace
}  // namespace chansplit

#if defined(__linux__)
namespace chansplit {
namespace {

TEST(SampleBufferDeathTest, AWritePastTheLastEntryFaults) {
  SampleBuffer buffer;
  buffer.data()[SampleBuffer::capacity - 1] = 1;  // the last entry is there
  // The write runs in a child process, so the fault does not end the test run; the empty pattern
  // accepts whatever the child prints. It passes only if the very first entry past the end cannot
  // be written.
  EXPECT_DEATH(buffer.data()[SampleBuffer::capacity] = 2, "");
}

}  // namespace
}  // namespace chansplit
#endif
