// A set's data file written as its blocks are read: RunState as the block
// reader's sink. Set completion (set_completion.cpp) puts it in place.
#include <algorithm>
#include <functional>
#include <utility>

#include "conversion/run_state.hpp"
#include "conversion/set_completion.hpp"
#include "io/text.hpp"
#include "output/seife_format.hpp"

namespace chansplit {

std::string RunState::data_path(const std::string& key) const {
  return names_.output_folder + names_.base_name + "." + key;
}

// A key that cannot be a name, or a name that would replace one of the
// run's own files or another export's, refuses the set however its blocks
// go on: nothing of it is written.
bool RunState::worth_writing(const std::string& key) const {
  return usable_key(key) && !refusal_by_name(data_path(key));
}

void RunState::block_starts(std::string_view station_text, std::string_view start_line) {
  set_state_.block_title = title_line(station_text, start_line);
}

void RunState::take(const WholeSample* samples, long long count) {
  if (set_state_.skip_samples || set_state_.data_file_error) return;
  try {
    if (!set_state_.data_file) {
      if (!worth_writing(*set_state_.key)) {
        set_state_.skip_samples = true;
        return;
      }
      set_state_.data_file = std::make_unique<StreamedDataFile>(
          files_.create_output_for(data_path(*set_state_.key), *input_file_), set_state_.block_title,
          plot() && quick_look_.has_room());  // a panel only while there is room
    }
    set_state_.data_file->add(samples, count);
  } catch (const FileError&) {
    set_state_.data_file_error = std::current_exception();
    set_state_.data_file.reset();  // removes what it wrote
  }
}

// The block just read is left out: its samples leave the file. Where it was
// to be the set's first, its line 1 goes with them; the set's first block
// that is read whole opens the file again.
void RunState::leave_out_block() {
  if (!set_.gathering()) return drop_data_file();
  if (!set_state_.data_file) return;
  try {
    set_state_.data_file->cut_back(set_.stored_count);
  } catch (const FileError&) {
    set_state_.data_file_error = std::current_exception();
    set_state_.data_file.reset();
  }
}

// Only a regular file, in a run that writes, with cores left idle, and
// (unless the tests ask) with enough samples in large enough blocks to gain
// from pieces. Then only where every block is of the usual shape.
void RunState::plan_pieces() {
  if (piece_helpers_ == 0 || checking_ || !input_file_->positioned()) return;
  // Past four threads and the caller (which runs pieces while it waits)
  // the pieces mostly wait for their turn to write, one file's writes being
  // taken one at a time: more CPU time for little less wall time
  // (bench/RESULTS.md). The same threads first find the export's line ends.
  pieces_ = std::make_unique<PiecePool>(std::min(piece_helpers_, 4u));
  PiecePool::Group scanning;
  const PlanScan scan{.on_every_thread = [&](const std::function<void()>& work) {
    for (unsigned i = 0; i < pieces_->threads(); ++i) pieces_->run([&work](PieceBuffers&) { work(); }, scanning);
    work();
    pieces_->wait(scanning);
  }};
  plan_ = plan_export(*input_file_, piece_lines_, scan);
  if (!plan_) {
    pieces_.reset();
    return;
  }
  constexpr long long gaining_samples = 200'000, gaining_block = 2'000;
  const auto blocks = static_cast<long long>(plan_->blocks.size());
  // An export that changed in size while it was planned (still being
  // copied) is read in order, as it now is: no piece is written yet.
  if (!ends_at(*input_file_, plan_->size) ||
      (!pieces_always_ && (plan_->samples < gaining_samples || plan_->samples < gaining_block * blocks))) {
    plan_.reset();
    pieces_.reset();
  }
}

// A planned set's data file, opened as reading its first samples would
// open it, and its pieces given to the pool.
void RunState::give_out(std::size_t index) {
  const PlannedSet& set = plan_->sets[index];
  GivenSet& given = given_.emplace_back();
  if (set.count > 0 && !worth_writing(set.key)) given.skip = true;
  if (set.count > 0 && !given.skip) {
    try {
      const std::string header = planned_line(*input_file_, set.header);
      given.file = std::make_unique<StreamedDataFile>(
          files_.create_output_for(data_path(set.key), *input_file_),
          title_line(after_first(header, ':'), planned_line(*input_file_, set.start_line)));
      given.file->reserve(set.count);
    } catch (const FileError&) {
      given.error = std::current_exception();
      given.file.reset();
    }
  }
  const StreamedDataFile* const target = given.file.get();
  for (std::size_t b = set.first_block; b < set.first_block + set.blocks; ++b) {
    const PlannedBlock& block = plan_->blocks[b];
    const long long full_lines = block.count / 5;
    const int remainder = static_cast<int>(block.count % 5);
    for (std::size_t k = 0; k < block.pieces; ++k) {
      const ExportPlan::PieceStart& start = plan_->piece_starts[block.first_piece + k];
      const bool last = k + 1 == block.pieces;
      const std::uint64_t to = last ? block.samples_to : plan_->piece_starts[block.first_piece + k + 1].offset;
      const long long lines_to = last ? block.sample_lines : plan_->piece_starts[block.first_piece + k + 1].line;
      const long long full_here = std::min(lines_to, full_lines) - start.line;
      const int remainder_here = lines_to > full_lines ? remainder : 0;
      PieceResult& result = given.results.emplace_back();
      const long long at = block.first + 5 * start.line;
      pieces_->run(
          [&result, &source = *input_file_, from = start.offset, to, full_here, remainder_here, target,
           at](PieceBuffers& buffers) {
            result = convert_piece(source, from, to, full_here, remainder_here, target, at, buffers);
          },
          given.group);
    }
  }
}

void RunState::give_out_sets(std::size_t before) {
  while (next_given_ < plan_->sets.size() && next_given_ < before) give_out(next_given_++);
}

// The set's first block: it takes over its given-out data file, and the
// sets after it are given out in turn.
void RunState::take_planned(const PlannedBlock& block) {
  if (reading_given_ == block.set) return;
  give_out_sets(block.set + sets_ahead);
  GivenSet& given = given_.front();
  set_state_.data_file = std::move(given.file);
  set_state_.data_file_error = given.error;
  set_state_.skip_samples = given.skip;
  reading_given_ = block.set;
}

// What the set's pieces found joins it, block by block, as reading the
// lines in order would have added it; a failed write is the set's data
// file failing, an interruption goes on as one.
void RunState::settle_pieces() {
  if (!reading_given_) return;
  GivenSet& given = given_.front();
  pieces_->wait(given.group);
  const PlannedSet& set = plan_->sets[*reading_given_];
  reading_given_.reset();
  std::exception_ptr failure;
  std::size_t result = 0;
  for (std::size_t b = set.first_block; b < set.first_block + set.blocks; ++b) {
    const PlannedBlock& block = plan_->blocks[b];
    SampleMisfit misfit;
    SampleLineFaults faults;
    for (std::size_t k = 0; k < block.pieces; ++k, ++result) {
      const PieceResult& piece = given.results[result];
      const long long line = plan_->piece_starts[block.first_piece + k].line;
      misfit.keep_first(piece.misfit, 5 * line);
      faults.add(piece.faults, line);
      if (piece.error && !failure) failure = piece.error;
    }
    add_sample_checks(set_, block.first, block.count_line, misfit, faults);
  }
  given_.pop_front();
  if (!failure) return;
  try {
    std::rethrow_exception(failure);
  } catch (const FileError&) {
    if (!set_state_.data_file_error) set_state_.data_file_error = failure;
    set_state_.data_file.reset();
  }
}

void RunState::drop_data_file() {
  set_state_.data_file.reset();
  set_state_.data_file_error = nullptr;
  set_state_.skip_samples = false;
}

}  // namespace chansplit
