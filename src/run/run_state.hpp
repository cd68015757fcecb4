// Everything one conversion run holds, from the prompt to the closing question.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "io/console.hpp"
#include "io/files.hpp"
#include "io/line_reader.hpp"
#include "io/text.hpp"
#include "output/parameter_files.hpp"
#include "output/quick_look.hpp"
#include "output/time_window.hpp"
#include "run/block_continuity.hpp"
#include "run/problems.hpp"
#include "run/run_clock.hpp"
#include "run/run_conversion.hpp"
#include "taurus/channel_set.hpp"

namespace chansplit {

// A data file written in this run, and the header line of its set's first block.
struct WrittenDataFile {
  std::string name;
  long long header_at = 0;
};

// The names of the export's own files, computed once from the job.
struct ExportNames {
  explicit ExportNames(const ExportJob& job);

  std::string output_folder;   // where its files go: the export's folder, or the one given
  std::string base_name;       // as typed, surrounding blanks removed
  std::string input_name;      // folder + base name + extension
  std::string control_name;    // output folder + base name + ".par"
  std::string plot_list_name;  // output folder + base name + ".plp"
  std::string picture_name;    // output folder + base name + ".svg"; empty when none is drawn
  // The files the run reads or writes besides the data files, in this order;
  // no data file may replace one. Compared ignoring ASCII case on every
  // platform: Windows does, and so do the FAT and exFAT cards recorders
  // write, wherever mounted.
  std::vector<std::string> own_files;
};

struct RunState {
  RunState(Console& console_, FileSystem& files_, ChannelSet& set, const ExportJob& job, GroupRecord* group_)
      : console(console_),
        problems(console_),
        files(files_),
        names(job),
        group(group_),
        current_set(set),
        checking(job.check),
        plot(job.plot) {}

  Console& console;
  Problems problems;  // every problem is said through it
  FileSystem& files;
  const ExportNames names;
  GroupRecord* const group;  // shared with the other exports of a batch group, if any

  std::unique_ptr<ByteSource> input_file;
  std::unique_ptr<LineReader> input;
  std::unique_ptr<OutputFile> control_file;
  bool control_file_written = false;  // in place under its name
  bool plot_list_written = false;

  std::string current_key = "NIL";  // key of the set being gathered
  ChannelSet& current_set;          // reused for every set, and by a batch worker for every export
  FilteredNameList filtered_names;  // one name per set written
  // The data files written, by name: a set whose data file is already there
  // replaces an earlier set's file. A name differing only in case does where
  // the folder ignores case, which is asked once, when such a pair occurs.
  std::map<std::string, WrittenDataFile> data_files;
  std::optional<bool> folder_ignores_case;
  TimeWindow window;
  RunClock clock;                             // started by the first set written
  std::optional<BlockTiming> previous_block;  // the current set's latest block with samples
  TraceProblems set_problems;                 // what was said of the current set, for its panel

  const bool checking;   // nothing is written: the report says what would be
  const bool plot;       // also draw the quick look, names.picture_name
  QuickLook quick_look;  // filled at set completion when plot is set

  // Sets written so far.
  long long set_count() const { return static_cast<long long>(filtered_names.names.size()); }
};

}  // namespace chansplit

namespace chansplit {

// The earlier export of the group that wrote a file of this name, ignoring
// case, if another export did; nothing otherwise.
inline const GroupRecord::Writer* written_by_another(const RunState& run, const std::string& path) {
  if (!run.group) return nullptr;
  const auto found = run.group->written.find(ascii_lower(path.substr(folder_length(path))));
  return found == run.group->written.end() || found->second.export_name == run.names.input_name ? nullptr
                                                                                                : &found->second;
}

inline void record_written(RunState& run, const std::string& path) {
  if (run.group) run.group->written[ascii_lower(path.substr(folder_length(path)))] = {path, run.names.input_name};
}

}  // namespace chansplit
