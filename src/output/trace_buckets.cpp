/*
 * Keeps a running minimum and maximum for each bucket of samples and builds the panel from them.
 * add fills the last bucket and has merge_pairs halve their number when the limit is reached;
 * cut_back drops the end and sends the remainder through add again; summarise combines whole
 * buckets with samples read back. Between calls low_ and high_ have equal length, and every bucket
 * but the last is full, so a sample's index shifted right by shift_ is its bucket.
 */
#include "output/trace_buckets.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace chansplit {

void TraceBuckets::merge_pairs() {
  const std::size_t half = low_.size() / 2;
  for (std::size_t i = 0; i < half; ++i) {
    // Working upwards in place is sound, as entry i is written only after entries 2i and 2i + 1
    // are read or while they are. An odd last bucket would be lost, so the number must be even, as
    // most_buckets is.
    low_[i] = std::min(low_[2 * i], low_[2 * i + 1]);
    high_[i] = std::max(high_[2 * i], high_[2 * i + 1]);
  }
  low_.resize(half);
  high_.resize(half);
  ++shift_;
}

void TraceBuckets::add(const WholeSample* samples, long long count) {
  while (count > 0) {
    const long long filled = count_ & (size() - 1);
    if (filled == 0) {
      // The buckets are all full here, so pairs of them make whole buckets.
      if (static_cast<long long>(low_.size()) == most_buckets) merge_pairs();
      low_.push_back(*samples);
      high_.push_back(*samples);
    }
    // size() is asked again here because a merge may just have doubled it. With 16 to a bucket and
    // 40 samples held, filled is 8 and at most 8 more go into this bucket.
    const long long take = std::min(count, size() - filled);
    WholeSample low = low_.back();
    WholeSample high = high_.back();
    for (long long i = 0; i < take; ++i) {
      low = std::min(low, samples[i]);
      high = std::max(high, samples[i]);
    }
    low_.back() = low;
    high_.back() = high;
    samples += take;
    count -= take;
    count_ += take;
  }
}

void TraceBuckets::cut_back(long long count, const ReadSamples& read) {
  if (count >= count_) return;
  const long long kept_buckets = (count + size() - 1) >> shift_;
  low_.resize(static_cast<std::size_t>(kept_buckets));
  high_.resize(static_cast<std::size_t>(kept_buckets));
  const long long whole = count & ~(size() - 1);  // where the bucket left part full begins
  // A minimum cannot be taken back, so the cut bucket is rebuilt. Cutting to 40 with buckets of 16
  // keeps 3 buckets, sets count_ to 32, drops the third and adds samples 32 to 39 again.
  count_ = whole;
  if (count == whole) return;
  low_.pop_back();
  high_.pop_back();
  std::vector<WholeSample> samples(static_cast<std::size_t>(count - whole));
  read(whole, samples.data(), count - whole);
  add(samples.data(), count - whole);
}

TraceSummary TraceBuckets::summarise(std::string_view file_name, std::string_view station_text, double interval,
                                     double start_seconds, const ReadSamples& read) const {
  const long long count = count_;
  const long long columns = std::min<long long>(count, quick_look_columns);
  const long long bucket = size();
  // The bucket a column edge falls in, read back once for the two columns.
  std::vector<WholeSample> edge(static_cast<std::size_t>(bucket));
  long long edge_at = -1;
  const auto edge_bucket = [&](long long index) {
    if (index != edge_at) {
      read(index * bucket, edge.data(), std::min(bucket, count - index * bucket));
      edge_at = index;
    }
    return edge.data();
  };
  // The range must lie within one bucket, since only the bucket of `from` is loaded.
  const auto take_range = [&](long long from, long long stop, std::pair<WholeSample, WholeSample>& extremes) {
    if (from >= stop) return;
    const long long base = (from >> shift_) * bucket;
    const WholeSample* samples = edge_bucket(from >> shift_);
    for (long long i = from - base; i < stop - base; ++i) {
      extremes.first = std::min(extremes.first, samples[i]);
      extremes.second = std::max(extremes.second, samples[i]);
    }
  };
  // Narrow columns hold few whole buckets: the whole file is read then.
  if (count < 4 * bucket * columns) {
    long long from = 0;
    return summarise_trace_in_shares(file_name, station_text, count, interval, start_seconds,
                                     [&](WholeSample* samples, long long n) {
                                       read(from, samples, n);
                                       from += n;
                                     });
  }
  return summarise_trace_by_columns(
      file_name, station_text, count, interval, start_seconds, [&](long long first, long long stop) {
        // The extremes start reversed, so the first value replaces both. For samples 40 to 99 and
        // buckets of 16, first_whole is 3 and past_whole 6: 40 to 47 are read back, buckets 3 to 5
        // cover 48 to 95, and 96 to 99 are read back.
        std::pair<WholeSample, WholeSample> extremes{INT32_MAX, INT32_MIN};
        const long long first_whole = (first + bucket - 1) >> shift_;  // the first bucket wholly in the column
        const long long past_whole = stop >> shift_;                   // the bucket after the last one
        take_range(first, first_whole * bucket, extremes);
        for (long long b = first_whole; b < past_whole; ++b) {
          extremes.first = std::min(extremes.first, low_[static_cast<std::size_t>(b)]);
          extremes.second = std::max(extremes.second, high_[static_cast<std::size_t>(b)]);
        }
        take_range(past_whole * bucket, stop, extremes);
        return extremes;
      });
}

}  // namespace chansplit
