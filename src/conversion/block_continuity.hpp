// Whether the blocks of a set follow on. A SEIFE data file has one start time
// and one interval, so sample k lies at start + (k-1) x interval: a gap or an
// overlap between two blocks of a set, a change of rate, or a block whose
// count does not fit its own times puts every later sample at a wrong time.
// The data file is still written as the blocks give it; these are said.
//
// Checked once per block from its header values alone, nothing per sample.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "io/problem.hpp"
#include "taurus/block_reader.hpp"
#include "taurus/time_of_day.hpp"

namespace chansplit {

// What the checks keep of a set's latest block that held samples.
struct BlockTiming {
  long long header_line = 0;
  StampedTime start;
  long long count = 0;
  double rate = 0;
};

// The problems of a block just read completely, one each, every one with its
// change (which the quick look also draws); none when it follows on.
// `previous` is the set's latest earlier block with samples, or null when
// this block opens the set.
std::vector<Problem> continuity_problems(std::string_view input_name, std::string_view key, const BlockTiming* previous,
                                         long long header_line, const BlockResult& block);

}  // namespace chansplit
