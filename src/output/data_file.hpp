// A SEIFE data file written as its set is read: line 1, room for line 2
// (always 60 columns), then the sample lines as the blocks bring them. Every
// sample line has the same length, so every sample's place in the file is
// known; line 2 goes into its room once the set is complete.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "io/files.hpp"
#include "io/scratch.hpp"
#include "output/quick_look.hpp"
#include "output/trace_buckets.hpp"
#include "taurus/whole_sample.hpp"

namespace chansplit {

inline constexpr std::size_t description_line_length = 60;

class StreamedDataFile {
 public:
  // Writes line 1 and the room for line 2. With `for_panel`, the samples'
  // extremes are kept as they come, for the set's quick-look panel.
  StreamedDataFile(std::unique_ptr<OutputFile> file, std::string first_line, bool for_panel = false);

  // The samples formatted at the end (each must fit nine positions).
  void add(const WholeSample* samples, long long count);
  long long samples() const { return samples_; }
  // Back to the first `samples` samples: a block left out leaves nothing.
  void cut_back(long long samples);

  // Line 2 into its room, with `first_line` as line 1. Where line 1 has
  // another length than the one written, the sample lines move with its
  // end, within the file.
  void complete(const std::string& first_line, std::string_view description_line);
  // `count` samples from sample `from` on, read back from the file. An
  // output that keeps nothing (a check's) gives zeros.
  void read_samples(long long from, WholeSample* out, long long count);
  // The set's panel, from the extremes kept and the file read back at the
  // columns' edges, or from the whole file read back where none were kept.
  TraceSummary panel(std::string_view file_name, std::string_view station_text, double interval, double start_seconds);
  void commit() { file_->commit(); }

  // Room for `count` samples at the end, written later, in any order and
  // from any thread, by write_samples_at; returns the first one's index.
  long long reserve(long long count);
  // The samples' lines from sample `first` on, formatted into `text` and
  // written where they stand, from any thread. A file system takes one
  // file's buffered writes one at a time, spinning in the kernel while it
  // waits: the writes take turns here instead, and a thread waiting sleeps.
  void write_samples_at(long long first, const WholeSample* samples, long long count, Scratch<char>& text) const;

 private:
  long long samples_at() const;  // where the first sample line begins
  void move_sample_lines(long long by);

  std::unique_ptr<OutputFile> file_;
  std::string first_line_;       // as written
  std::vector<char> read_back_;  // the sample lines being read back
  std::unique_ptr<TraceBuckets> extremes_;
  long long samples_ = 0;
  mutable std::mutex positioned_writes_;
};

}  // namespace chansplit
