#include "conversion/export_pieces.hpp"

#include <memory>
#include <string_view>

#include "io/line_reader.hpp"
#include "taurus/export_plan.hpp"
#include "taurus/sample_line.hpp"

namespace chansplit {

PieceResult convert_piece(const ByteSource& source, std::uint64_t from, std::uint64_t to, long long full_lines,
                          int remainder, const StreamedDataFile* target, long long first_sample) {
  PieceResult result;
  try {
    SourceSlice slice(source, from, to);
    LineReader input(slice);
    // Every entry is parsed into, so none is cleared first.
    const long long count = 5 * full_lines + remainder;
    const auto samples = std::make_unique_for_overwrite<WholeSample[]>(static_cast<std::size_t>(count));
    std::string_view header;
    if (!read_full_sample_lines(input, samples.get(), full_lines, result.misfit, result.faults, header))
      throw FileError("the export changed while it was converted", "");
    if (remainder > 0) {
      std::string_view line;
      if (!input.read_line(line)) throw FileError("the export changed while it was converted", "");
      SampleMisfit last;
      SampleLineFaults last_faults;
      parse_padded_sample_line(line, samples.get() + 5 * full_lines, remainder, last, last_faults);
      result.misfit.keep_first(last, 5 * full_lines);
      result.faults.add(last_faults, full_lines);
    }
    if (target && !result.misfit.found()) target->write_samples_at(first_sample, samples.get(), count);
  } catch (...) {
    result.error = std::current_exception();
  }
  return result;
}

PiecePool::PiecePool(unsigned threads) {
  for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

PiecePool::~PiecePool() {
  {
    std::unique_lock hold(lock_);
    changed_.wait(hold, [this] { return turns_.empty() && running_ == 0; });
    ending_ = true;
  }
  changed_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void PiecePool::run(std::function<void()> piece, Group& group) {
  {
    const std::lock_guard hold(lock_);
    if (group.waiting.empty()) turns_.push_back(&group);
    group.waiting.push_back(std::move(piece));
    ++group.left;
  }
  changed_.notify_all();
}

void PiecePool::wait(Group& group) {
  std::unique_lock hold(lock_);
  changed_.wait(hold, [&group] { return group.left == 0; });
}

void PiecePool::work() {
  std::unique_lock hold(lock_);
  for (;;) {
    changed_.wait(hold, [this] { return ending_ || !turns_.empty(); });
    if (turns_.empty()) return;  // ending
    turn_ %= turns_.size();
    Group* const group = turns_[turn_];
    std::function<void()> piece = std::move(group->waiting.front());
    group->waiting.pop_front();
    if (group->waiting.empty())
      turns_.erase(turns_.begin() + static_cast<std::ptrdiff_t>(turn_));
    else
      ++turn_;
    ++running_;
    hold.unlock();
    piece();  // catches whatever it meets
    piece = nullptr;
    hold.lock();
    --running_;
    --group->left;
    changed_.notify_all();
  }
}

}  // namespace chansplit
