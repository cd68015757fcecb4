// A set's data file written as its blocks are read: RunState as the block
// reader's sink. Set completion (set_completion.cpp) puts it in place.
#include <utility>

#include "run/run_state.hpp"
#include "run/set_completion.hpp"

namespace chansplit {

std::string RunState::data_path() const { return names_.output_folder + names_.base_name + "." + *current_key_; }

// A key that cannot be a name, or a name that would replace one of the
// run's own files or another export's, refuses the set however its blocks
// go on: nothing of it is written.
bool RunState::worth_writing() const {
  if (!usable_key(*current_key_)) return false;
  PreparedSet prepared;
  refuse_by_name(data_path(), prepared);
  return prepared.refusal.empty();
}

void RunState::block_starts(std::string_view station_text, std::string_view start_line) {
  block_title_.assign("Taurus data   ").append(station_text).append(start_line);
}

void RunState::take(const WholeSample* samples, long long count) {
  if (skip_samples_ || data_file_error_) return;
  try {
    if (!data_file_) {
      if (!worth_writing()) {
        skip_samples_ = true;
        return;
      }
      data_file_ =
          std::make_unique<StreamedDataFile>(files_.create_output_for(data_path(), *input_file_), block_title_,
                                             plot() && quick_look_.has_room());  // a panel only while there is room
    }
    data_file_->add(samples, count);
  } catch (const FileError&) {
    data_file_error_ = std::current_exception();
    data_file_.reset();  // removes what it wrote
  }
}

// The block just read is left out: its samples leave the file. Where it was
// to be the set's first, its line 1 goes with them; the set's first block
// that is read whole opens the file again.
void RunState::leave_out_block() {
  if (!set_.gathering()) return drop_data_file();
  if (!data_file_) return;
  try {
    data_file_->cut_back(set_.stored_count);
  } catch (const FileError&) {
    data_file_error_ = std::current_exception();
    data_file_.reset();
  }
}

void RunState::drop_data_file() {
  data_file_.reset();
  data_file_error_ = nullptr;
  skip_samples_ = false;
}

}  // namespace chansplit
