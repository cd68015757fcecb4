// The minimum and maximum of a set's samples, kept as they are written, in
// buckets of a power of two samples, so that the quick look's panel, binned
// by the final count, needs to read back only the bucket at each column's
// edge, not the whole data file.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "output/quick_look.hpp"
#include "taurus/whole_sample.hpp"

namespace chansplit {

// Fills its third argument's count of samples from the one at its first
// argument's index, in order, into its second.
using ReadSamples = std::function<void(long long, WholeSample*, long long)>;

class TraceBuckets {
 public:
  static constexpr long long most_buckets = 16 * 1024;  // then they double in size

  void add(const WholeSample* samples, long long count);
  // The samples from `count` on forgotten; the bucket left part full is
  // built again from `read`.
  void cut_back(long long count, const ReadSamples& read);
  long long count() const { return count_; }

  // The panel of the samples added, as summarise_trace gives it.
  TraceSummary summarise(std::string_view file_name, std::string_view station_text, double interval,
                         double start_seconds, const ReadSamples& read) const;

 private:
  long long size() const { return 1LL << shift_; }
  void merge_pairs();

  int shift_ = 4;
  std::vector<WholeSample> low_;  // a bucket's, the last one filling
  std::vector<WholeSample> high_;
  long long count_ = 0;
};

}  // namespace chansplit
