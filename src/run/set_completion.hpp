// Completing a channel set: whether it can be written and, if so, what its
// data file needs. RunState::finish_set (set_completion.cpp) writes it.
#pragma once

#include <string>
#include <string_view>

#include "run/run_clock.hpp"
#include "taurus/channel_set.hpp"
#include "taurus/time_of_day.hpp"

namespace chansplit {

// Why a set is not written. Each has the few words that the quick look
// lists the set with, from one table (refusal_in_few_words).
enum class Refusal {
  none,
  unusable_key,
  too_many_samples,
  no_rate,
  interval_too_long,
  start_too_large,
  no_end_time,
  sample_out_of_range,
  replaces_export,
  replaces_control_file,
  replaces_plot_list,
  replaces_picture,
  replaces_group_file,  // a file another export of the batch group wrote
  not_writable,         // its data file could not be created or written
  blocks_left_out,      // every block of the set was left out, so there was nothing to write
};

// "no positive sampling rate", ...
std::string_view refusal_in_few_words(Refusal refusal);

// Whether the key can be a file-name extension and a field of the control file.
bool usable_key(std::string_view key);

// A set checked for writing: either a reason it cannot be written correctly,
// or the values its data file needs.
struct PreparedSet {
  Refusal kind = Refusal::none;
  std::string refusal;       // the message's reason; empty when the set can be written
  long long refusal_at = 0;  // the line that holds the value refused
  bool refusal_line_holds_cr = false;
  TimeOfDay start;
  TimeOfDay end;
  RunClock clock;  // the run's clock once this set is written
  SetSpan span;    // the set on that clock
  std::string description_line;
};

// Everything about a set that could make its data file or its control-file
// line wrong is checked here, before anything of the set is written.
PreparedSet prepare_set(const std::string& key, const ChannelSet& set, const RunClock& clock);

}  // namespace chansplit
