#include "conversion/export_pieces.hpp"

#include <algorithm>
#include <memory>
#include <string_view>

#include "io/interruption.hpp"
#include "io/line_reader.hpp"
#include "taurus/export_plan.hpp"
#include "taurus/sample_line.hpp"

namespace chansplit {

PieceResult convert_piece(const ByteSource& source, std::uint64_t from, std::uint64_t to, long long full_lines,
                          int remainder, const StreamedDataFile* target, long long first_sample,
                          PieceBuffers& buffers) {
  PieceResult result;
  try {
    SourceSlice slice(source, from, to);
    // Read as from the export's own offsets, so that the kernel copies
    // into a destination aligned as its pages are.
    LineReader input(slice, std::min<std::uint64_t>(to - from, 256 * 1024), from % LineReader::page);
    const long long count = 5 * full_lines + remainder;
    WholeSample* const samples = buffers.samples.room(static_cast<std::size_t>(count));
    std::string_view header;
    if (!read_full_sample_lines(input, samples, full_lines, result.misfit, result.faults, header))
      throw export_changed();
    if (remainder > 0) {
      std::string_view line;
      if (!input.read_line(line)) throw export_changed();
      SampleMisfit last;
      SampleLineFaults last_faults;
      parse_padded_sample_line(line, samples + 5 * full_lines, remainder, last, last_faults);
      result.misfit.keep_first(last, 5 * full_lines);
      result.faults.add(last_faults, full_lines);
    }
    // The plan's lines end at `to`: where the export no longer holds them so
    // (cut short since), its last line read has no line end, or ends elsewhere.
    if (input.unended_line() != 0 || input.next_offset() != to - from) throw export_changed();
    if (target && !result.misfit.found()) target->write_samples_at(first_sample, samples, count, buffers.text);
  } catch (...) {
    result.error = std::current_exception();
  }
  return result;
}

PiecePool::PiecePool(unsigned threads) {
  for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

// Every group has been waited for, unless the conversion is ending early
// (an error, an interruption): then what no thread has taken is of no use.
PiecePool::~PiecePool() {
  {
    std::unique_lock hold(lock_);
    for (Group* group : turns_) {
      group->left -= group->waiting.size();
      group->waiting.clear();
    }
    turns_.clear();
    work_done_.wait(hold, [this] { return running_ == 0; });
    ending_ = true;
  }
  work_given_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void PiecePool::run(Piece piece, Group& group) {
  {
    const std::lock_guard hold(lock_);
    if (group.waiting.empty()) turns_.push_back(&group);
    group.waiting.push_back(std::move(piece));
    ++group.left;
  }
  work_given_.notify_one();
}

// Under the lock: the group's next piece; a group with none left leaves the turns.
PiecePool::Piece PiecePool::take_from(Group& group) {
  Piece piece = std::move(group.waiting.front());
  group.waiting.pop_front();
  if (group.waiting.empty()) turns_.erase(std::find(turns_.begin(), turns_.end(), &group));
  return piece;
}

// The piece, which catches whatever it meets, run with the lock released.
void PiecePool::run_released(std::unique_lock<std::mutex>& hold, Piece piece, PieceBuffers& buffers) {
  hold.unlock();
  piece(buffers);
  piece = nullptr;
  hold.lock();
}

// The caller runs the group's pieces not yet taken rather than sleep.
void PiecePool::wait(Group& group) {
  std::unique_lock hold(lock_);
  while (!group.waiting.empty()) {
    run_released(hold, take_from(group), caller_buffers_);
    --group.left;
  }
  work_done_.wait(hold, [&group] { return group.left == 0; });
}

void PiecePool::work() {
  const WorkerRegistration registered;  // so that a signal can end a read that waits (a stalled mount)
  PieceBuffers buffers;
  std::unique_lock hold(lock_);
  for (;;) {
    work_given_.wait(hold, [this] { return ending_ || !turns_.empty(); });
    if (turns_.empty()) return;  // ending
    turn_ %= turns_.size();
    Group* const group = turns_[turn_];
    if (group->waiting.size() > 1) ++turn_;  // else the group leaves the turns, and the next takes its place
    Piece piece = take_from(*group);
    ++running_;
    run_released(hold, std::move(piece), buffers);
    --running_;
    // Only a group's end or the pool's is waited for.
    if (--group->left == 0 || (turns_.empty() && running_ == 0)) work_done_.notify_all();
  }
}

}  // namespace chansplit
