// Pieces of one export on the cores a call leaves idle: each piece parses a
// run of a planned block's sample lines with today's kernels and writes
// their lines where they stand in the set's data file (positioned writes),
// while the export is read in order for everything else.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "io/files.hpp"
#include "io/scratch.hpp"
#include "output/data_file.hpp"
#include "taurus/sample_line_check.hpp"
#include "taurus/whole_sample.hpp"

namespace chansplit {

// What a piece's lines said, counted from its first sample and line.
struct PieceResult {
  SampleMisfit misfit;
  SampleLineFaults faults;
  std::exception_ptr error;  // a write that failed, an interruption
};

// A worker's buffers, kept from one piece to the next.
struct PieceBuffers {
  Scratch<WholeSample> samples;
  Scratch<char> text;
};

// `full_lines` lines of five samples and, where `remainder` is not 0, a
// last line of that many, from byte `from` to `to` of `source`. Their
// samples go to `target` from sample `first_sample` on, unless none is
// given or one is wider than nine positions (the set is refused then).
PieceResult convert_piece(const ByteSource& source, std::uint64_t from, std::uint64_t to, long long full_lines,
                          int remainder, const StreamedDataFile* target, long long first_sample, PieceBuffers& buffers);

class PiecePool {
 public:
  explicit PiecePool(unsigned threads);
  // Drops the pieces not yet taken, waits for those running, then ends the
  // threads.
  ~PiecePool();
  PiecePool(const PiecePool&) = delete;
  PiecePool& operator=(const PiecePool&) = delete;

  // The pieces of one set, waited for together. The threads take the
  // groups' pieces in turn, so that pieces running at once write into
  // different files: a file system takes one file's buffered writes one
  // at a time.
  using Piece = std::function<void(PieceBuffers&)>;
  struct Group {
    std::deque<Piece> waiting;  // under the pool's lock, as `left`
    std::size_t left = 0;
  };
  void run(Piece piece, Group& group);
  // Until every piece of the group has run; from one thread only, which
  // runs the pieces no thread has taken yet.
  void wait(Group& group);
  unsigned threads() const { return static_cast<unsigned>(threads_.size()); }

 private:
  void work();
  Piece take_from(Group& group);
  static void run_released(std::unique_lock<std::mutex>& hold, Piece piece, PieceBuffers& buffers);

  std::mutex lock_;
  std::condition_variable work_given_;  // for the threads
  std::condition_variable work_done_;   // for those who wait on a group or the pool
  std::vector<Group*> turns_;           // the groups with pieces waiting
  std::size_t turn_ = 0;
  std::size_t running_ = 0;
  bool ending_ = false;
  std::vector<std::thread> threads_;
  PieceBuffers caller_buffers_;  // for the pieces wait() runs
};

}  // namespace chansplit
