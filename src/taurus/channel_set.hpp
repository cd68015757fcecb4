// The channel set being gathered: consecutive blocks with the same key.
#pragma once

#include <cstddef>
#include <limits>
#include <string>

#include "taurus/block_layout.hpp"
#include "taurus/sample_line_check.hpp"
#include "taurus/whole_sample.hpp"

namespace chansplit {

// The small buffer a block's sample lines are parsed into, a share at a
// time, before they are formatted into the data file; created once and
// reused for every set. Entries are not cleared. Samples are kept rounded
// (WholeSample), as the data file shows them. Small enough to stay in the
// cache between parsing and formatting, large enough that a share costs
// nothing per sample.
class SampleBuffer {
 public:
  static constexpr long long capacity = 20'000;

  SampleBuffer();
  ~SampleBuffer();
  SampleBuffer(const SampleBuffer&) = delete;
  SampleBuffer& operator=(const SampleBuffer&) = delete;

  WholeSample* data() { return values_; }
  const WholeSample* data() const { return values_; }

 private:
  WholeSample* values_;
};

struct ChannelSet {
  std::string station_text;  // the value after the first ":" of the latest header
  std::string start_line;    // start-time line of the set's first block
  std::string end_line;      // end-time line of the set's latest block
  double rate = 0;           // the latest block's rate, as its rate line gives it
  long long blocks = 0;      // the set's blocks read whole
  // Seconds between samples: 1 / rate, and none (NaN) where the rate is not
  // positive, so a set without a rate is refused rather than divided by zero.
  double interval() const { return rate > 0 ? 1 / rate : std::numeric_limits<double>::quiet_NaN(); }
  // A set's samples go to its data file as they are read; there is no
  // store and no limit but what line 2's ten-column count field holds.
  static constexpr long long most_samples = 999'999'999;
  SampleBuffer samples;           // the share of a block being parsed
  long long stored_count = 0;     // samples of this set in its data file
  long long declared_total = 0;   // sum of the counts the set's blocks state
  SampleMisfit first_misfit;      // among the set's samples, index from its first
  long long first_misfit_at = 0;  // the sample line that holds it
  // Sample lines of the set's complete blocks that are not as their block says.
  long long damaged_lines = 0;
  LineFault first_damage;
  long long first_damage_at = 0;  // the line of the first
  LineFault last_damage;
  long long last_damage_at = 0;  // the line of the last

  // Where the set's values stand in the export (line numbers), for messages.
  // The rate, start and end lines stand at fixed places after a header
  // (block_layout), so two header lines locate them all.
  long long header_at = 0;                                                     // header line of the set's first block
  long long latest_header_at = 0;                                              // header line of its latest block
  long long start_at() const { return header_at + block_layout::start_line; }  // of the first block
  long long rate_at() const { return latest_header_at + block_layout::rate_line; }  // of the latest block
  long long end_at() const { return latest_header_at + block_layout::end_line; }    // of the latest block
  long long overflow_at = 0;     // count line of the block that took the set past most_samples; 0 before
  long long overflow_total = 0;  // the set's count with that block

  bool gathering() const { return declared_total > 0; }
  // Back to no samples for the next set; the other fields are overwritten by its first block.
  void reset() {
    stored_count = 0;
    declared_total = 0;
    blocks = 0;
    overflow_at = 0;
    overflow_total = 0;
    first_misfit = {};
    first_misfit_at = 0;
    damaged_lines = 0;
    first_damage_at = 0;
    last_damage_at = 0;
  }
  // A set beyond most_samples keeps its count but not its samples.
  bool overflowed() const { return declared_total > most_samples; }
};

}  // namespace chansplit
