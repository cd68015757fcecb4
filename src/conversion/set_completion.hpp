// Completing a channel set: whether it can be written and, if so, what its
// data file needs. RunState::finish_set (set_completion.cpp) writes it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "conversion/run_clock.hpp"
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

// Why a set cannot be written correctly.
struct SetRefusal {
  Refusal kind = Refusal::none;
  std::string reason;          // the message's
  long long at = 0;            // the line that holds the value refused
  bool line_holds_cr = false;  // that line holds a CR: its message gives the hint
};

// A set checked for writing: either a reason it cannot be written correctly,
// or the values its data file needs.
struct PreparedSet {
  std::optional<SetRefusal> refusal;  // none when the set can be written
  TimeOfDay start;
  TimeOfDay end;
  RunClock clock;  // the run's clock once this set is written
  SetSpan span;    // the set on that clock
  std::string description_line;

  Refusal refusal_kind() const { return refusal ? refusal->kind : Refusal::none; }
  // The start as the data file and the report count it: minutes after
  // midnight of the run's first day, a later day as more minutes.
  double start_minutes() const {
    return start.hours * 60 + start.minutes + 1440 * static_cast<double>(span.start_day_offset);
  }
};

// Everything about a set that could make its data file or its control-file
// line wrong is checked here, before anything of the set is written.
PreparedSet prepare_set(const std::string& key, const ChannelSet& set, const RunClock& clock);

}  // namespace chansplit
