/*
 * Checks how a start or end line yields a day number, and how the sets of one run are placed on a
 * shared clock. The first test calls day_of alone; the second takes each set through stamped_time,
 * clock_with_set and set_span. The clock is carried from set to set, so the order of sets within a
 * case matters to the expected numbers.
 */
#include "conversion/run_clock.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace chansplit {
namespace {

TEST(DayOf, ReadsTheDateBeforeTheUnderscore) {
  // Fixes the origin: 1970-01-01 is day 0. The next checks compare differences only.
  EXPECT_EQ(day_of("Start Time: 1970-01-02_00:00:00"), 1);
  EXPECT_EQ(*day_of("Start Time: 2026-12-22_00:00:00") - *day_of("End Time: 2026-12-21_23:59:59"), 1);
  EXPECT_EQ(*day_of("2027-01-01_00:00") - *day_of("2026-12-31_00:00"), 1);
  EXPECT_EQ(*day_of("2028-03-01_00:00") - *day_of("2028-02-28_00:00"), 2);  // a leap year
  // Month 13 and 30 February have the right shape but name no day, so they must give no value.
  for (const char* line :
       {"Start Time: 10:23:45.250", "Start Time: _10:23:45", "Start Time: 21.12.2026_10:23",
        "Start Time: 2026-13-01_10:23", "Start Time: 2026-02-30_10:23", "Start Time: 2026-1-21_10:23",
        "Start Time: 2026-12-21 10:23", "2026-12-2x_10:23", "_2026-12-21_10:23"})
    EXPECT_FALSE(day_of(line).has_value()) << line;
}

// Sets written one after another on one clock: start and end lines, and the
// start's day offset (line 2) and the times on the clock that result.
TEST(RunClock, OneClockForTheWholeRun) {
  struct Set {
    std::string start;
    std::string end;
    long long offset;
    // Seconds after midnight of the first set's day, negative before it: 23:59:30 a day earlier is
    // -30. An undated end of 00:30:00 after a 01:00:00 start at offset 1 rolls on to day 2: 2 *
    // 86400 + 1800 = 174600.
    double clock_start;
    double clock_end;
  };
  const struct {
    const char* name;
    std::vector<Set> sets;
  } cases[] = {
      {"one day",
       {{"2026-12-21_10:00:00", "2026-12-21_10:30:00", 0, 36000, 37800},
        {"2026-12-21_10:05:00", "2026-12-21_10:40:00", 0, 36300, 38400}}},
      {"a set across midnight", {{"2026-12-21_23:59:59.990", "2026-12-22_00:00:00.010", 0, 86399.99, 86400.01}}},
      {"a later day adds a day, an earlier one takes it off",
       {{"2026-12-21_23:59:00", "2026-12-22_00:01:00", 0, 86340, 86460},
        {"2026-12-22_00:00:30", "2026-12-22_00:02:00", 1, 86430, 86520},
        {"2026-12-20_23:59:30", "2026-12-21_00:00:10", -1, -30, 10}}},
      {"a start without a date is on the first set's day; an end without one on its set's start day",
       {{"2026-12-21_23:00:00", "2026-12-21_23:30:00", 0, 82800, 84600},
        {"_23:10:00", "2026-12-22_00:10:00", 0, 83400, 87000},
        {"2026-12-22_01:00:00", "_01:30:00", 1, 90000, 91800},
        {"2026-12-22_01:00:00", "_00:30:00", 1, 90000, 174600}}},
      {"without dates an end before its start is on the next day",
       {{"_23:59:59.990", "_00:00:00.010", 0, 86399.99, 86400.01}, {"_10:00:00", "_11:00:00", 0, 36000, 39600}}},
      {"a first set without a date: dates are ignored for the run",
       {{"_23:00:00", "_23:30:00", 0, 82800, 84600},
        {"2026-12-22_01:00:00", "2026-12-22_02:00:00", 0, 3600, 7200},
        {"2026-12-22_23:00:00", "2026-12-23_01:00:00", 0, 82800, 90000}}},
  };
  for (const auto& c : cases) {
    // A fresh clock for each case, so no first day carries over.
    RunClock clock;
    for (const Set& set : c.sets) {
      SCOPED_TRACE(std::string(c.name) + ": " + set.start);
      const StampedTime start = stamped_time("Start Time: " + set.start);
      // Must precede set_span: the first set's start settles day zero and whether dates count.
      clock = clock_with_set(clock, start);
      const SetSpan span = set_span(clock, start, stamped_time("End Time: " + set.end));
      EXPECT_EQ(span.start_day_offset, set.offset);
      EXPECT_NEAR(span.start, set.clock_start, 1e-9);
      EXPECT_NEAR(span.end, set.clock_end, 1e-9);
    }
  }
}

}  // namespace
}  // namespace chansplit
