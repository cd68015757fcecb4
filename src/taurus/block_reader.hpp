// Reads one data block of a Taurus text export, after its header line.
//
// Lines after the header, counted from 1: 1-15 any text, 16 the rate line,
// 17-22 any text, 23 the start-time line, 24 the end-time line, 25 the count
// line, 26-29 any text, then count/5 full lines of five samples and one
// remainder line with the rest (read even when it holds none).
#pragma once

#include <string_view>

#include "io/line_reader.hpp"
#include "taurus/channel_set.hpp"
#include "taurus/time_of_day.hpp"

namespace chansplit {

struct BlockResult {
  // The input ended before the block's last needed line; the set is unchanged.
  bool ended_early = false;
  long long count = 0;         // as the count line gives it
  bool count_is_number = true;  // false when the count line holds no number at all
  long long count_line = 0;    // line number of the count line
  // The block's own rate and times, for the checks that its blocks follow on.
  double rate = 0;  // as the rate line gives it
  StampedTime start;
  StampedTime end;
  bool negative_count() const { return count < 0; }
};

// Reads the block's lines into the set. Only a complete block changes the
// set: its samples are appended, and station text, start line (first block
// only), end line and interval are taken over.
BlockResult read_block(LineReader& input, ChannelSet& set, std::string_view station_text);

}  // namespace chansplit
