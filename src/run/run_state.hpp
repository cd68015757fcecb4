// Everything one conversion run holds, from the prompt to the closing question.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "output/parameter_files.hpp"
#include "output/time_window.hpp"
#include "io/console.hpp"
#include "io/files.hpp"
#include "io/line_reader.hpp"
#include "taurus/channel_set.hpp"

namespace chansplit {

struct RunState {
  RunState(Console& console_, FileSystem& files_, ChannelSet& set) : console(console_), files(files_), current_set(set) {}

  Console& console;
  FileSystem& files;

  std::string folder;          // where the export is: empty, or ending in a separator
  std::string base_name;       // as typed, surrounding blanks removed
  std::string input_name;      // folder + base name + ".txt"
  std::string control_name;    // folder + base name + ".par"
  std::string plot_list_name;  // folder + base name + ".plp"

  std::unique_ptr<ByteSource> input_file;
  std::unique_ptr<LineReader> input;
  std::unique_ptr<OutputFile> control_file;

  std::string current_key = "NIL";  // key of the set being gathered
  ChannelSet& current_set;  // reused for every set, and by a batch worker for every export
  long long set_count = 0;  // sets written so far
  FilteredNameList filtered_names;
  TimeWindow window;

  bool all_converted = true;  // false after any block or set that was left out
};

// A block or set that was not converted as it stands: said on the error
// stream, and the run no longer ends with success.
inline void report_problem(RunState& run, std::string_view message) {
  run.console.error(message);
  run.all_converted = false;
}

}  // namespace chansplit
