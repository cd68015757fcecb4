// One conversion of an export: its state, held privately, and its steps.
#pragma once

#include <deque>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "conversion/block_continuity.hpp"
#include "conversion/export_pieces.hpp"
#include "conversion/export_record.hpp"
#include "conversion/problems.hpp"
#include "conversion/run_clock.hpp"
#include "conversion/run_conversion.hpp"
#include "conversion/set_completion.hpp"
#include "io/console.hpp"
#include "io/files.hpp"
#include "io/line_reader.hpp"
#include "io/text.hpp"
#include "output/data_file.hpp"
#include "output/parameter_files.hpp"
#include "output/quick_look.hpp"
#include "output/time_window.hpp"
#include "taurus/block_header.hpp"
#include "taurus/block_reader.hpp"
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

// What the run keeps of the set being gathered, beside its samples and
// values in the ChannelSet; dropped as the set completes (the key stays,
// to tell the next block's set from it).
struct SetState {
  std::optional<std::string> key;             // none before the first block
  std::optional<BlockTiming> previous_block;  // its latest block with samples
  TraceProblems problems;                     // what was said of it, for its panel
  // Its data file, while its blocks are read.
  std::unique_ptr<StreamedDataFile> data_file;
  std::exception_ptr data_file_error;  // its creation or a write failed: said if the set is written
  bool skip_samples = false;           // the set is refused whatever it holds
  std::string block_title;             // line 1 as of the block being read
};

// One conversion: the export read block by block, each set written as it
// completes, then the parameter files and the picture. The state lives here
// alone, and every problem is said through its one Problems, which also
// decides the exit status. A set's data file is written as its blocks are
// read (RunState is the block reader's SampleSink) and put in place, or
// dropped, when the set completes.
class RunState : private SampleSink {
 public:
  // With a record, what the conversion did is also kept there, for the report.
  RunState(Console& console, FileSystem& files, ChannelSet& set, const ExportJob& job, GroupRecord* group,
           ExportRecord* record = nullptr);

  // Converts the export and returns the exit status: 0 only when everything
  // was converted and is usable as written. A file that cannot be opened,
  // created or written ends the conversion with a message that says which
  // of the export's own files are not written.
  int convert();

 private:
  // Opening: the export, refused when one of its own files leads to it or
  // was written by another export of the group.
  void open_export();
  // Reading: block by block, each set finished when the key changes.
  void scan_export();
  BlockResult scan_block(std::string_view header);
  void report_left_out(long long header_line, bool header_holds_cr, const BlockResult& block);
  void check_block_layout(const std::string& key, const BlockResult& block);
  void check_follow_on(bool continues_set, long long header_line, const BlockResult& block, long long first_sample);
  void report_stray_run(const StrayRun& lines);
  void close_set();

  // The set's data file as its blocks are read (set_writing.cpp): opened by
  // the set's first samples, unless the set is refused by its key or name
  // whatever it holds; cut back where a block is left out. A failure to
  // create or write it is kept, to be said if the set is otherwise written.
  void block_starts(std::string_view station_text, std::string_view start_line) override;
  void take(const WholeSample* samples, long long count) override;
  // Pieces (set_writing.cpp): with a plan, each block's sample lines are
  // given to the pool, and what they found joins the set, in block order,
  // once its pieces have run (settle_pieces, as the set completes).
  void take_planned(const PlannedBlock& block) override;
  void plan_pieces();
  void give_out_sets(std::size_t before);
  void give_out(std::size_t set);
  void settle_pieces();
  bool worth_writing(const std::string& key) const;
  std::string data_path(const std::string& key) const;
  void leave_out_block();
  void drop_data_file();
  // Closing: the window, the parameter files and the picture.
  void close_conversion();
  void draw_quick_look();
  void draw_picture();  // the quick look, and the record of it
  std::string unwritten_files() const;

  // Set completion (set_completion.cpp). Writes the current set, or refuses
  // it, leaving nothing of it in any output, and resets it: check_set, then
  // write_set in the steps below it, and refuse_set where either refuses it.
  void finish_set();
  PreparedSet check_set(const std::string& data_path) const;
  std::optional<SetRefusal> refusal_by_name(const std::string& data_path) const;
  SetRefusal refusal_as_export(const std::string& data_path) const;
  void refuse_set(const PreparedSet& prepared, const std::string& data_file_name);
  void write_set(PreparedSet& prepared, const std::string& data_file_name, const std::string& data_path);
  void show_set(const std::string& first_line);
  enum class DataFile { written, failed, is_export };
  DataFile write_data_file(const PreparedSet& prepared, const std::string& data_path,
                           std::optional<TraceSummary>& panel);
  TraceSummary read_back_panel(const PreparedSet& prepared, const std::string& data_file_name);
  void enter_set(const PreparedSet& prepared, const std::string& data_file_name);
  void report_replaced(const std::string& data_path);
  std::optional<WrittenDataFile> replaced_data_file(const std::string& data_path, long long header_at);
  void add_panel(std::optional<TraceSummary>& panel, const std::string& data_file_name);

  // The earlier export of the group that wrote a file of this name, ignoring
  // case, if another export did; nothing otherwise.
  const GroupRecord::Writer* written_by_another(const std::string& path) const;
  void record_written(const std::string& path);

  // Sets written so far.
  long long set_count() const { return static_cast<long long>(filtered_names_.names.size()); }
  // Whether the quick look is drawn too.
  bool plot() const { return !names_.picture_name.empty(); }

  Console& console_;
  Problems problems_;  // every problem is said through it, and it decides the exit status
  FileSystem& files_;
  const ExportNames names_;
  GroupRecord* const group_;    // shared with the other exports of a batch group, if any
  const bool checking_;         // nothing is written: the report says what would be
  ExportRecord* const record_;  // where the report's record is kept, when one is

  std::unique_ptr<ByteSource> input_file_;
  std::unique_ptr<LineReader> input_;
  std::unique_ptr<OutputFile> control_file_;
  bool control_file_written_ = false;  // in place under its name
  bool plot_list_written_ = false;
  bool blank_name_said_ = false;           // a blank in the base name splits every fil line: said at the first
  bool parameter_files_left_out_ = false;  // no set was written, so neither is built

  ChannelSet& set_;                  // reused for every set, and by a batch worker for every export
  FilteredNameList filtered_names_;  // one name per set written
  // The data files written, by name: a set whose data file is already there
  // replaces an earlier set's file. A name differing only in case does where
  // the folder ignores case, which is asked once, when such a pair occurs;
  // so the names are also kept by their ASCII lower case (one of each).
  std::unordered_map<std::string, WrittenDataFile> data_files_;
  std::unordered_map<std::string, std::string> data_files_by_lower_case_;
  std::optional<bool> folder_ignores_case_;
  TimeWindow window_;
  RunClock clock_;        // started by the first set written
  QuickLook quick_look_;  // filled at set completion when the picture is drawn
  SetState set_state_;    // the set being gathered, apart from the run's own state

  // Pieces: the plan and the next block's place in it; the planned sets
  // given out ahead of the reading, a few at a time so that their pieces
  // write into different files: each with its data file opened as reading
  // its first samples would open it (or why not), and its pieces' results
  // (a deque: each piece writes its own, which stays where it is). The set
  // being read takes over the first. The pool is last, so that it ends,
  // waiting for its pieces, before what they write into is gone.
  static constexpr std::size_t sets_ahead = 3;
  const unsigned piece_helpers_;
  const long long piece_lines_;
  const bool pieces_always_;
  std::optional<ExportPlan> plan_;
  std::size_t next_planned_ = 0;
  struct GivenSet {
    std::unique_ptr<StreamedDataFile> file;
    std::exception_ptr error;
    bool skip = false;
    std::deque<PieceResult> results;
    PiecePool::Group group;
  };
  std::deque<GivenSet> given_;
  std::size_t next_given_ = 0;                // the plan's next set to give out
  std::optional<std::size_t> reading_given_;  // the plan's set being read, given_.front()
  std::unique_ptr<PiecePool> pieces_;
};

}  // namespace chansplit
