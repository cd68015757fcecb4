// Blocks of a set that do not follow on: said on stderr with both header
// lines, the exit status 1, and the files written as the blocks give them.
#include "conversion/block_continuity.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "support/export_builder.hpp"
#include "support/run_harness.hpp"

namespace chansplit {
namespace {

using testing::export_text;
using testing::ramp;
using testing::TestBlock;

TEST(BlockContinuity, EachCaseIsSaidOrNot) {
  const struct {
    const char* name;
    // Ten samples at 1000 Hz last 0.010 s, so a next start after 0.011 s is 1 ms off and passes,
    // while 0.012 s is 2 ms off and is said. A block is also held against its own times: ten
    // samples at 100 Hz may end 0.090 s or 0.100 s after their start.
    std::vector<TestBlock> blocks;
    std::string message;  // the whole of stderr; empty for none
  } cases[] = {
      {"contiguous blocks", {{.samples = ramp(12)}, {.samples = ramp(8)}, {.samples = ramp(3)}}, ""},
      {"a single block", {{.samples = ramp(12)}}, ""},
      {"a gap of 12.34 s",
       {{.samples = ramp(12)}, {.samples = ramp(8), .start = "10:23:57.710"}},
       "site.txt lines 1 and 34: set HHZ has a gap of 12.340 s between its blocks at 2026-12-21 10:23:57.710; its "
       "data file places the later samples 12.340 s too early\n"},
      {"an overlap of 1 s",
       {{.samples = ramp(12)}, {.samples = ramp(200), .start = "10:23:44.370"}},
       "site.txt lines 1 and 34: set HHZ has an overlap of 1.000 s between its blocks at 2026-12-21 10:23:44.370; its "
       "data file places the later samples 1.000 s too late\n"},
      {"jitter below the tolerance at 1000 Hz with millisecond time stamps",
       {{.samples = ramp(10), .rate = "1000", .start = "10:00:00.000"},
        {.samples = ramp(10), .rate = "1000", .start = "10:00:00.011"},
        {.samples = ramp(10), .rate = "1000", .start = "10:00:00.020"}},
       ""},
      {"jitter beyond it",
       {{.samples = ramp(10), .rate = "1000", .start = "10:00:00.000"},
        {.samples = ramp(10), .rate = "1000", .start = "10:00:00.012"}},
       "site.txt lines 1 and 34: set HHZ has a gap of 0.002 s between its blocks at 2026-12-21 10:00:00.012; its data "
       "file places the later samples 0.002 s too early\n"},
      {"a rate change (100 then 50), whatever the times",
       {{.samples = ramp(12)}, {.samples = ramp(8), .rate = "50", .start = "10:30:00"}},
       "site.txt lines 1 and 34: set HHZ changes its sampling rate from 100 Hz to 50 Hz at 2026-12-21 10:30:00; its "
       "data file uses the interval of the set's latest block for all samples\n"},
      {"a block without a usable rate before one with a rate",
       {{.samples = ramp(12), .rate = "0"}, {.samples = ramp(8)}},
       "site.txt lines 1 and 34: set HHZ changes its sampling rate from 0 Hz to 100 Hz at 2026-12-21 10:23:45.250; "
       "its data file uses the interval of the set's latest block for all samples\n"},
      {"a count that disagrees with its times",
       {{.samples = ramp(3), .start = "10:30:00", .end = "10:40:00"}},
       "site.txt line 1: the block of set HHZ states 3 samples at 100 Hz, but its start and end times lie 600.000 s "
       "apart; its count or its times are wrong, and so is its data file's time axis\n"},
      {"an end at the close of the last interval fits too",
       {{.samples = ramp(3), .start = "10:30:00", .end = "10:30:00.030"}},
       ""},
      {"a gap across midnight, with dates",
       {{.samples = ramp(10), .start = "2026-12-21_23:59:59.900"},
        {.samples = ramp(10), .start = "2026-12-22_00:00:05.000"}},
       "site.txt lines 1 and 34: set HHZ has a gap of 5.000 s between its blocks at 2026-12-22 00:00:05.000; its data "
       "file places the later samples 5.000 s too early\n"},
      {"without dates the next block after midnight follows on",
       {{.samples = ramp(10), .start = "23:59:59.900", .end = "00:00:00.000", .date = ""},
        {.samples = ramp(10), .start = "00:00:00.000", .end = "00:00:00.090", .date = ""}},
       ""},
      {"without dates a gap across midnight is a gap",
       {{.samples = ramp(10), .start = "23:59:59.900", .end = "00:00:00.000", .date = ""},
        {.samples = ramp(10), .start = "00:00:05.000", .end = "00:00:05.090", .date = ""}},
       "site.txt lines 1 and 34: set HHZ has a gap of 5.000 s between its blocks at 00:00:05.000; its data file "
       "places the later samples 5.000 s too early\n"},
      {"blocks without samples take no part",
       {{.samples = ramp(12)}, {.samples = {}, .start = "11:00:00"}, {.samples = ramp(3), .start = "10:23:45.370"}},
       ""},
      {"blocks of another set are not compared",
       {{.samples = ramp(12)}, {.key = "HHN", .samples = ramp(12), .start = "10:23:45.300"}},
       ""},
  };
  for (const auto& c : cases) {
    // Names the case in a failure, since all cases fail at the same lines below.
    SCOPED_TRACE(c.name);
    const auto run = testing::run_export(export_text(c.blocks));
    // Comparing the whole of stderr also catches a second, unwanted message, which a search for
    // the expected text would let pass.
    EXPECT_EQ(run.errors, c.message);
    // The status follows from the message, so the table needs no column for it.
    EXPECT_EQ(run.status, c.message.empty() ? 0 : 1);
  }
}

// The date is kept only if the calendar has it: month 13 drops the date but leaves the time. The
// underscore becomes a blank, and a blank and carriage return at the line's end are cut. Without
// an underscore, or with nothing after it, the text is empty.
TEST(BlockContinuity, TheClockTimeAsAMessageNamesIt) {
  const struct {
    std::string line, text;
  } cases[] = {
      {"Start Time: 2026-12-21_10:25:00.010", "2026-12-21 10:25:00.010"},
      {"Start Time: 2026-12-21_10:25:00.010 \r", "2026-12-21 10:25:00.010"},
      {"Start Time: _10:25:00.010", "10:25:00.010"},
      {"Start Time: 2026-13-21_10:25:00.010", "10:25:00.010"},  // no calendar date
      {"Start Time: 2026-12-21_", ""},
      {"Start Time: 10:25:00.010", ""},  // nothing the time is read from
  };
  for (const auto& [line, text] : cases) EXPECT_EQ(clock_text(line), text) << line;
}

TEST(BlockContinuity, TheDataFileIsWrittenAsTheBlocksGiveIt) {
  // Both sets hold the same samples and differ only in the times of the second block, so a
  // difference between the outputs can only come from the gap.
  const std::vector<TestBlock> gap{{.samples = ramp(12)}, {.samples = ramp(8, 13), .start = "10:23:57.710"}};
  const std::vector<TestBlock> contiguous{{.samples = ramp(12)}, {.samples = ramp(8, 13)}};
  const auto run = testing::run_export(export_text(gap));
  // A gap sets the status but must not stop the output: at() below throws if a file was not
  // written.
  EXPECT_EQ(run.status, 1);
  const auto clean = testing::run_export(export_text(contiguous));
  EXPECT_EQ(clean.status, 0);
  // Only the set's end, and with it the window, differs.
  EXPECT_EQ(run.files.at("site.HHZ"), clean.files.at("site.HHZ"));
  // Times are minutes of the day and seconds: 10:23 is 10 * 60 + 23 = 623. The window ends at the
  // last sample, 7 intervals of 0.01 s after the second block's start: 57.71 + 0.07 = 57.78.
  EXPECT_EQ(run.files.at("site.par"), "fil  site.HHZ sitew.HHZ\ntwi  623 45.25 623 57.78\nend  frei\n");
}

}  // namespace
}  // namespace chansplit
