#include "output/time_window.hpp"

#include <gtest/gtest.h>

#include "support/memory_files.hpp"

namespace chansplit {
namespace {

std::string summary(const TimeWindow& window) {
  testing::ScriptedConsole console;
  print_window_summary(console, window);
  return console.transcript;
}

TEST(TimeWindow, LatestStartAndEarliestEnd) {
  TimeWindow window;
  update_time_window(window, {10, 0, 0}, {10, 30, 0});
  update_time_window(window, {10, 5, 30.5}, {10, 40, 0});
  EXPECT_EQ(window.start_minutes, 605);
  EXPECT_EQ(window.start_seconds, 30.5);
  EXPECT_EQ(window.end_minutes, 630);
  EXPECT_EQ(window.end_seconds, 0);
  EXPECT_EQ(summary(window),
            " common start time =  605 min  30.5 sec\n"
            " common  end  time =  630 min  0 sec\n");
}

TEST(TimeWindow, EdgeCases) {
  // Nothing folded in yet: the split values stay 0, not 0 and 86400.
  EXPECT_EQ(summary(TimeWindow{}),
            " common start time =  0 min  0 sec\n"
            " common  end  time =  0 min  0 sec\n");

  // Sets that do not overlap are reported as they are; seconds round to 3 decimals.
  TimeWindow apart;
  update_time_window(apart, {10, 0, 0}, {10, 1, 0});
  update_time_window(apart, {11, 0, 7.12345}, {11, 1, 0});
  EXPECT_EQ(apart.start_minutes, 660);
  EXPECT_EQ(apart.start_seconds, 7.123);
  EXPECT_EQ(apart.end_minutes, 601);

  // Past midnight the end of day is smaller than the start; nothing is special.
  TimeWindow midnight;
  update_time_window(midnight, {23, 59, 0}, {0, 1, 0});
  EXPECT_EQ(midnight.start_minutes, 1439);
  EXPECT_EQ(midnight.end_minutes, 1);
}

}  // namespace
}  // namespace chansplit
