// The channel set being gathered: consecutive blocks with the same key.
#pragma once

#include <cstddef>
#include <limits>
#include <string>

namespace chansplit {

// One fixed store for the samples of a set, created once and reused for
// every set. Entries are not cleared between sets.
class SampleBuffer {
 public:
  static constexpr long long capacity = 1'800'000;

  SampleBuffer();
  ~SampleBuffer();
  SampleBuffer(const SampleBuffer&) = delete;
  SampleBuffer& operator=(const SampleBuffer&) = delete;

  double* data() { return values_; }
  const double* data() const { return values_; }

 private:
  double* values_;
};

struct ChannelSet {
  std::string station_text;  // the value after the first ":" of the latest header
  std::string start_line;    // start-time line of the set's first block
  std::string end_line;      // end-time line of the set's latest block
  double interval = std::numeric_limits<double>::quiet_NaN();  // from the latest block's rate
  SampleBuffer samples;
  long long stored_count = 0;    // entries of samples filled for this set
  long long declared_total = 0;  // sum of the counts the set's blocks state

  // Where the set's values stand in the export (line numbers), for messages.
  long long header_at = 0;    // header line of the set's first block
  long long start_at = 0;     // start line of the set's first block
  long long rate_at = 0;      // rate line of the latest block
  long long end_at = 0;       // end line of the latest block
  long long overflow_at = 0;  // count line of the block that took the set past the store's room; 0 before
  // The first stored sample found unfit for writing (its entry from 1, and
  // its line), noted as each block is read; 0 while there is none.
  long long unfit_sample = 0;
  long long unfit_sample_at = 0;

  bool gathering() const { return declared_total > 0; }
  // Back to no samples for the next set; the other fields are overwritten by its first block.
  void empty() {
    stored_count = 0;
    declared_total = 0;
    overflow_at = 0;
    unfit_sample = 0;
    unfit_sample_at = 0;
  }
  // A set beyond the buffer's room keeps its count but not its samples.
  bool overflowed() const { return declared_total > SampleBuffer::capacity; }
};

}  // namespace chansplit
