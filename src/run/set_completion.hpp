// Completing a channel set: the screen report, its share of the time window
// and the parameter files, and its SEIFE data file.
#pragma once

#include <string>

#include "run/run_state.hpp"
#include "taurus/time_of_day.hpp"
#include "taurus/channel_set.hpp"

namespace chansplit {

// A set checked for writing: either a reason it cannot be written correctly,
// or the values its data file needs.
struct PreparedSet {
  std::string refusal;  // empty when the set can be written
  TimeOfDay start;
  TimeOfDay end;
  std::string description_line;
};

// Everything about a set that could make its data file or its control-file
// line wrong is checked here, before anything of the set is written.
PreparedSet prepare_set(const std::string& key, const ChannelSet& set);

// The set's start and end on the clock the quick look draws, in seconds.
// Stand-in until the run has its own clock: seconds after midnight of the
// set's own day, an end before the start taken as on the next day.
struct PlotSpan {
  double start = 0;
  double end = 0;
};
PlotSpan plot_span(const TimeOfDay& start, const TimeOfDay& end);

// Writes the set (or refuses it, leaving no trace in any output) and empties it.
void finish_set(RunState& run, ChannelSet& set);

}  // namespace chansplit
