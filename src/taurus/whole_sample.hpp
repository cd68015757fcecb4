// A sample as the store keeps it: the value read, rounded half away from zero
// to a whole number, which is all a data file shows of it. Whether it fits the
// nine positions of a sample field is decided as it is read.
#pragma once

#include <cstdint>

namespace chansplit {

using WholeSample = std::int32_t;

// The whole numbers that nine positions hold.
inline constexpr WholeSample largest_sample = 999'999'999;
inline constexpr WholeSample smallest_sample = -99'999'999;

// Whether the value, rounded half away from zero, fits nine positions: the
// limits are the halves just past the largest and smallest, so the test needs
// no rounding. NaN does not fit.
inline bool sample_fits(double value) { return value < largest_sample + 0.5 && value > smallest_sample - 0.5; }

// The first sample of a run of entries that does not fit nine positions.
// The store holds it rounded and saturated to WholeSample's range, so the
// value as read is kept here for the message that quotes it.
struct SampleMisfit {
  long long index = -1;  // counted from the run's first entry; -1 while every sample fits
  double value = 0;      // as read
  bool found() const { return index >= 0; }
  // Takes `later`, a misfit of entries that begin `offset` entries on, unless
  // this one was found first.
  void keep_first(const SampleMisfit& later, long long offset = 0) {
    if (!found() && later.found()) *this = {offset + later.index, later.value};
  }
};

}  // namespace chansplit
