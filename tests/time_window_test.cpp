#include "output/time_window.hpp"

#include <gtest/gtest.h>

#include "conversion/run_clock.hpp"
#include "support/memory_files.hpp"

namespace chansplit {
namespace {

std::string summary(const TimeWindow& window) {
  testing::ScriptedConsole console;
  print_window_summary(console, window);
  return console.transcript;
}

double at(double hours, double minutes, double seconds) { return hours * 3600 + minutes * 60 + seconds; }

TEST(TimeWindow, LatestStartAndEarliestEnd) {
  TimeWindow window;
  update_time_window(window, at(10, 0, 0), at(10, 30, 0));
  update_time_window(window, at(10, 5, 30.5), at(10, 40, 0));
  EXPECT_EQ(window.start_minutes, 605);
  EXPECT_EQ(window.start_seconds, 30.5);
  EXPECT_EQ(window.end_minutes, 630);
  EXPECT_EQ(window.end_seconds, 0);
  EXPECT_FALSE(window_is_empty(window));
  EXPECT_EQ(summary(window),
            " common start time =  605 min  30.5 sec\n"
            " common  end  time =  630 min  0 sec\n");
}

TEST(TimeWindow, EdgeCases) {
  // Nothing folded in yet: the split values stay 0.
  EXPECT_EQ(summary(TimeWindow{}),
            " common start time =  0 min  0 sec\n"
            " common  end  time =  0 min  0 sec\n");

  // Sets that do not overlap are written as they are, and said to be empty;
  // seconds round to 3 decimals.
  TimeWindow apart;
  update_time_window(apart, at(10, 0, 0), at(10, 1, 0));
  update_time_window(apart, at(11, 0, 7.12345), at(11, 1, 0));
  EXPECT_EQ(apart.start_minutes, 660);
  EXPECT_EQ(apart.start_seconds, 7.123);
  EXPECT_EQ(apart.end_minutes, 601);
  EXPECT_TRUE(window_is_empty(apart));

  // Sets of one sample: a window of one instant is not empty...
  TimeWindow instant;
  update_time_window(instant, at(10, 0, 1.5), at(10, 0, 1.5));
  EXPECT_FALSE(window_is_empty(instant));
  // ...but an end a millisecond before the start, as written, is.
  update_time_window(instant, at(10, 0, 1.5), at(10, 0, 1.499));
  EXPECT_TRUE(window_is_empty(instant));

  // The first set alone gives the window; nothing caps it at one day.
  TimeWindow later_day;
  update_time_window(later_day, at(24, 0, 1), at(25, 0, 0));
  EXPECT_EQ(later_day.start_minutes, 1440);
  EXPECT_EQ(later_day.start_seconds, 1);
  EXPECT_EQ(later_day.end_minutes, 1500);

  // Before the first midnight minutes are taken by floor: 30 s before it is
  // -1 min 30 s, as line 2 writes it. Seconds that round to 60 carry.
  TimeWindow before;
  update_time_window(before, -30, at(0, 0, 59.9996));
  EXPECT_EQ(before.start_minutes, -1);
  EXPECT_EQ(before.start_seconds, 30);
  EXPECT_EQ(before.end_minutes, 1);
  EXPECT_EQ(before.end_seconds, 0);
}

TEST(TimeWindow, AcrossMidnightOnTheRunsClock) {
  // 23:59 to 00:01 without dates: the end is on the next day, minute 1441.
  const StampedTime start = stamped_time("Start Time: _23:59:00");
  const RunClock clock = clock_with_set({}, start);
  const SetSpan span = set_span(clock, start, stamped_time("End Time: _00:01:00"));
  TimeWindow midnight;
  update_time_window(midnight, span.start, span.end);
  EXPECT_EQ(midnight.start_minutes, 1439);
  EXPECT_EQ(midnight.end_minutes, 1441);
  EXPECT_FALSE(window_is_empty(midnight));
}

}  // namespace
}  // namespace chansplit
