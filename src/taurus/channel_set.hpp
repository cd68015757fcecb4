// The channel set being gathered: consecutive blocks with the same key.
#pragma once

#include <cstddef>
#include <limits>
#include <string>

#include "taurus/whole_sample.hpp"

namespace chansplit {

// One fixed store for the samples of a set, created once and reused for
// every set. Entries are not cleared between sets. Samples are kept rounded
// (WholeSample), which halves the memory touched against keeping doubles.
class SampleBuffer {
 public:
  static constexpr long long capacity = 1'800'000;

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
  double interval = std::numeric_limits<double>::quiet_NaN();  // from the latest block's rate
  SampleBuffer samples;
  long long stored_count = 0;    // entries of samples filled for this set
  long long declared_total = 0;  // sum of the counts the set's blocks state
  SampleMisfit first_misfit;     // among the stored samples, index from entry 0

  bool gathering() const { return declared_total > 0; }
  // A set beyond the buffer's room keeps its count but not its samples.
  bool overflowed() const { return declared_total > SampleBuffer::capacity; }
};

}  // namespace chansplit
