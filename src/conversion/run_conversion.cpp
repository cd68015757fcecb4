#include "conversion/run_conversion.hpp"

#include <algorithm>
#include <new>
#include <vector>

#include "conversion/run_state.hpp"
#include "conversion/transcript.hpp"
#include "io/interruption.hpp"
#include "io/number_text.hpp"
#include "io/paths.hpp"
#include "io/text.hpp"

namespace chansplit {

ExportNames::ExportNames(const ExportJob& job)
    : output_folder(job.output_folder.empty() ? job.folder : job.output_folder),
      base_name(job.base),
      input_name(job.export_path.empty() ? job.folder + job.base + job.extension : job.export_path),
      control_name(output_folder + base_name + ".par"),
      plot_list_name(output_folder + base_name + ".plp"),
      picture_name(job.plot ? output_folder + base_name + ".svg" : ""),
      own_files{input_name, control_name, plot_list_name} {
  if (job.plot) own_files.push_back(picture_name);
}

RunState::RunState(Console& console, FileSystem& files, ChannelSet& set, const ExportJob& job, GroupRecord* group,
                   ExportRecord* record)
    : console_(console),
      problems_(console),
      files_(files),
      names_(job),
      group_(group),
      checking_(job.check),
      record_(record),
      set_(set),
      piece_helpers_(job.piece_helpers),
      piece_lines_(job.piece_lines),
      pieces_always_(job.pieces_always) {}

int RunState::convert() {
  try {
    // A signal ends the conversion where it stands: said here, while the set
    // it stopped in is known; the unwinding then removes the temporaries.
    try {
      open_export();
      plan_pieces();
      scan_export();
    } catch (const Interrupted&) {
      if (!set_state_.key)
        problems_.report(ProblemKind::interrupted, at(names_.input_name), "",
                         "interrupted before its first set; none of its files are written");
      else
        problems_.report(ProblemKind::interrupted, at(names_.input_name), *set_state_.key,
                         "interrupted in set " + *set_state_.key + "; its files from that set on are not written");
      throw;
    }
    try {
      close_conversion();
    } catch (const Interrupted&) {
      problems_.report(ProblemKind::interrupted, at(names_.input_name), "",
                       "interrupted after its last set; of its parameter files, those not said to be built are "
                       "not written");
      throw;
    }
  } catch (const FileError& error) {
    const std::string unwritten = input_file_ ? unwritten_files() : "";
    control_file_.reset();  // removes its temporary file
    // A file's error names its file; one that names none is the export's.
    if (error.file().empty())
      problems_.report(ProblemKind::file, at(names_.input_name), "", error.what() + unwritten);
    else
      problems_.add({ProblemKind::file, at(error.file()), "", error.what() + unwritten});
  }
  return problems_.none() ? 0 : 1;
}

void RunState::open_export() {
  input_file_ = files_.open_input(names_.input_name);
  // Through a link, a parameter file's name can lead to the export itself.
  // In a batch group, an earlier export may have written one of its names.
  for (std::size_t own = 1; own < names_.own_files.size(); ++own) {
    const std::string& name = names_.own_files[own];
    if (input_file_->same_file(name))
      throw FileError(name + " leads to the export " + names_.input_name + " itself", name);
    if (const auto* earlier = written_by_another(name))
      throw FileError(name + " would replace " + earlier->name + ", written for " + earlier->export_name, name);
  }
  input_ = std::make_unique<LineReader>(*input_file_);
}

// Said once the block is read: whether it follows on from the set's latest block.
// The picture marks a problem at the block's first sample, which the data
// file holds at index `first_sample`.
void RunState::check_follow_on(bool continues_set, long long header_line, const BlockResult& block,
                               long long first_sample) {
  if (!continues_set) set_state_.previous_block.reset();
  const BlockTiming* previous = set_state_.previous_block ? &*set_state_.previous_block : nullptr;
  for (const Problem& problem : continuity_problems(names_.input_name, *set_state_.key, previous, header_line, block)) {
    problems_.add(problem);
    const TimingChange& change = *problem.change;
    using Kind = TimingChange::Kind;
    if (change.kind == Kind::span) {
      ++set_state_.problems.count_misfits;
      continue;
    }
    set_state_.problems.add_mark({.kind = change.kind == Kind::gap       ? TraceMark::Kind::gap
                                          : change.kind == Kind::overlap ? TraceMark::Kind::overlap
                                                                         : TraceMark::Kind::rate_change,
                                  .sample = first_sample,
                                  .seconds = change.kind == Kind::rate ? 0 : change.seconds,
                                  .from_rate = change.from_hz,
                                  .to_rate = change.to_hz});
  }
  if (block.count > 0) set_state_.previous_block = BlockTiming{header_line, block.start, block.count, block.rate};
}

// What a complete block's count line and the line after its samples say
// besides the samples.
void RunState::check_block_layout(const std::string& key, const BlockResult& block) {
  const Place count_line = at(names_.input_name, block.count_line);
  const std::string count_hint(cr_hint_if(block.count_line_holds_cr));
  // Sample lines passed over as text are said, not lost quietly.
  if (!block.count_is_number)
    problems_.report(
        ProblemKind::count, count_line, key,
        "the count line of a block of set " + key + " holds no number; the block holds no samples" + count_hint);
  else if (block.negative_count())
    problems_.report(ProblemKind::count, count_line, key,
                     "negative sample count " + std::to_string(block.count) + " in a block of set " + key +
                         "; the block holds no samples" + count_hint);
  else if (!block.odd_count.empty())
    problems_.report(ProblemKind::count, count_line, key,
                     "set " + key + ": the count line reads \"" + block.odd_count +
                         "\", which is not a plain whole number; the block is read as holding " +
                         counted(block.count, "sample", "samples") + count_hint);
  // The panel counts what was said of the set.
  if (!block.count_is_number || block.negative_count() || !block.odd_count.empty())
    ++set_state_.problems.odd_count_lines;
  if (block.unused_sample_line != 0) {
    ++set_state_.problems.unconverted_lines;
    problems_.report(ProblemKind::sample_line, at(names_.input_name, block.unused_sample_line), key,
                     "set " + key + ": the count line (line " + std::to_string(block.count_line) + ") states " +
                         counted(block.count, "sample", "samples") +
                         ", so this line holds none of the block's, yet it reads as a sample line; its samples "
                         "are not converted" +
                         std::string(cr_hint_if(block.unused_sample_line_holds_cr)));
  }
}

// Lines between blocks that read as sample lines, one message a run.
void RunState::report_stray_run(const StrayRun& lines) {
  const long long count = lines.last - lines.first + 1;
  set_state_.problems.unconverted_lines += count;
  problems_.report(
      ProblemKind::sample_line,
      count == 1 ? at(names_.input_name, lines.first) : through(names_.input_name, lines.first, lines.last),
      *set_state_.key,
      "set " + *set_state_.key + ": " + std::to_string(count) +
          (count == 1 ? " sample line stands outside any block; its samples are"
                      : " sample lines stand outside any block; their samples are") +
          " not converted" + std::string(cr_hint_if(lines.holds_cr)));
}

// The set gathered so far is complete: written or refused; or, when every
// block of it was left out, named in the picture as not written.
void RunState::close_set() {
  settle_pieces();
  if (set_.gathering())
    finish_set();
  else if (plot() && set_state_.problems.blocks_left_out > 0)
    add_refused(quick_look_, names_.base_name + "." + *set_state_.key, refusal_in_few_words(Refusal::blocks_left_out));
  drop_data_file();  // unless put in place, nothing of it stays
  set_state_.problems = {};
}

// One block from its header line: its set continued or, with a new key,
// the set before it finished; then its lines read and what they say.
BlockResult RunState::scan_block(std::string_view header) {
  const long long header_line = input_->line_number();
  const std::string value(after_first(header, ':'));  // the view ends with the next read
  const std::string key = set_key(value);
  const bool header_holds_cr = header.find('\r') != std::string_view::npos;
  // A block the plan did not find, or of another set: the export grew, or
  // was written over, since. Said before the set it may end is completed.
  if (plan_ && (next_planned_ == plan_->blocks.size() || key != plan_->sets[plan_->blocks[next_planned_].set].key))
    throw export_changed();
  if (set_state_.key && key != *set_state_.key) close_set();
  set_state_.key = key;
  const bool continues_set = set_.gathering();
  const long long first_sample = set_.stored_count;

  const PlannedBlock* const planned = plan_ ? &plan_->blocks[next_planned_++] : nullptr;
  const BlockResult block = read_block(*input_, set_, value, *this, planned);
  // A set refused at its end whatever comes: its file is not kept that long.
  if ((set_.overflowed() || set_.first_misfit.found()) && !set_state_.skip_samples) {
    set_state_.data_file.reset();
    set_state_.skip_samples = true;
  }
  if (!block.complete()) {
    leave_out_block();
    report_left_out(header_line, header_holds_cr, block);
  } else {
    check_block_layout(key, block);
    check_follow_on(continues_set, header_line, block, first_sample);
  }
  return block;
}

// A block that ended early or was damaged leaves nothing in its set.
void RunState::report_left_out(long long header_line, bool header_holds_cr, const BlockResult& block) {
  const std::string& key = *set_state_.key;
  const std::string block_of_set = "the block of set " + key + " whose header is line " + std::to_string(header_line);
  if (block.ended_early)
    problems_.report(ProblemKind::block, at(names_.input_name), key,
                     "the input ends inside " + block_of_set + "; that block is left out" +
                         std::string(cr_hint_if(header_holds_cr)));
  else
    problems_.report(
        ProblemKind::block, at(names_.input_name, input_->line_number()), key,
        "a block header line (\"StnLocChn:\") stands inside " + block_of_set +
            "; that block is left out, and this line opens the next block" +
            std::string(cr_hint_if(header_holds_cr || block.next_header.find('\r') != std::string_view::npos)));
  ++set_state_.problems.blocks_left_out;
}

void RunState::scan_export() {
  long long blocks = 0;
  std::string_view header;
  // Text before the first header is a preamble, not looked at.
  bool found = find_block_header(*input_, header);
  // Only an export gets a control file: an input without a header leaves nothing.
  if (found) control_file_ = files_.create_output(names_.control_name);
  while (found) {
    ++blocks;
    const BlockResult block = scan_block(header);
    if (block.ended_early) break;
    // A header line the block reader came upon opens the next block.
    if (!block.next_header.empty()) {
      header = block.next_header;
    } else {
      found = find_next_block_header(*input_, header, [this](const StrayRun& run) { report_stray_run(run); });
    }
  }
  // A line too long to be one ends the input; so does the end of the input.
  const long long overlong = input_->overlong_line();
  if (overlong != 0)
    problems_.report(ProblemKind::long_line, at(names_.input_name, overlong), "",
                     "longer than " + std::to_string(LineReader::max_line) +
                         " bytes, so not a line of a recorder export; the input is read as ending before it" +
                         std::string(cr_hint_if(input_->overlong_line_holds_cr())));
  // Fewer blocks than planned, or another size: the export was cut or grown since.
  if (plan_ && (next_planned_ != plan_->blocks.size() || !ends_at(*input_file_, plan_->size))) throw export_changed();
  close_set();
  if (blocks == 0)
    problems_.report(ProblemKind::no_block, at(names_.input_name), "",
                     "no data block found (no line read holds \"StnLocChn:\"), so it is no export; nothing is "
                     "written");
}

void RunState::draw_quick_look() {
  const std::string& name = names_.picture_name;
  QuickLook& picture = quick_look_;
  picture.title = names_.base_name + ".txt";
  // The control file's window, on the same clock as the panels.
  picture.window_start = window_.latest_start;
  picture.window_end = window_.earliest_end;
  picture.window_empty = picture.panels.empty() || window_is_empty(window_);
  picture.first_day = clock_.first_day;
  const auto file = files_.create_output(name);
  write_quick_look(*file, picture);
  file->commit();
  console_.write_line(written_line(Written::picture, name, checking_));
}

// The window, the parameter files and the picture, once every set is done.
void RunState::close_conversion() {
  console_.end_line();
  print_window_summary(console_, window_);
  if (!control_file_) return;  // no export: nothing was built
  if (set_count() == 0) {
    // Parameter files without a set would replace an earlier run's, whose
    // data files they name: the control file's temporary goes unused.
    control_file_.reset();
    parameter_files_left_out_ = true;
    problems_.report(ProblemKind::no_set, at(names_.input_name), "",
                     "no set was written, so its control file and plot list are not built");
    if (plot()) draw_picture();
    return;
  }
  finish_control_file(*control_file_, window_);
  console_.end_line();
  console_.write_line(written_line(Written::control_file, names_.control_name, checking_));
  control_file_written_ = true;
  record_written(names_.control_name);
  if (record_) {
    record_->control_file = names_.control_name;
    record_->window = window_;
    record_->window_empty = set_count() == 0 || window_is_empty(window_);
  }
  if (set_count() > 0 && window_is_empty(window_))
    problems_.report(ProblemKind::window, at(names_.control_name, set_count() + 1), "",
                     "the common window \"" + window_line(window_) +
                         "\" ends before it starts: the sets share no time span the SEIFE filter program could cut");
  write_plot_list(files_, names_.plot_list_name, filtered_names_);
  console_.write_line(written_line(Written::plot_list, names_.plot_list_name, checking_));
  plot_list_written_ = true;
  record_written(names_.plot_list_name);
  if (record_) record_->plot_list = names_.plot_list_name;
  if (plot()) draw_picture();
}

void RunState::draw_picture() {
  draw_quick_look();
  record_written(names_.picture_name);
  if (record_) record_->picture = names_.picture_name;
}

// Which of the export's own files a failure left unwritten, for its message.
std::string RunState::unwritten_files() const {
  if (!control_file_ && !parameter_files_left_out_) return "; nothing of " + names_.input_name + " is written";
  std::string names;
  if (!parameter_files_left_out_) {
    if (!control_file_written_) names += names_.control_name + ", ";
    if (!plot_list_written_) names += names_.plot_list_name + ", ";
  }
  if (plot()) names += names_.picture_name + ", ";
  if (names.empty()) return {};
  names.resize(names.size() - 2);
  return "; not written: " + names;
}

const GroupRecord::Writer* RunState::written_by_another(const std::string& path) const {
  if (!group_) return nullptr;
  const auto found = group_->written.find(ascii_lower(path.substr(folder_length(path))));
  return found == group_->written.end() || found->second.export_name == names_.input_name ? nullptr : &found->second;
}

void RunState::record_written(const std::string& path) {
  if (group_) group_->written[ascii_lower(path.substr(folder_length(path)))] = {path, names_.input_name};
}

namespace {

// The run, and with it every temporary file, is gone by the time this is said.
int out_of_memory(Console& console, const ExportJob& job) {
  const std::string name = job.export_path.empty() ? job.folder + job.base + job.extension : job.export_path;
  console.report({ProblemKind::memory, at(name), "", "cannot convert " + name + ": out of memory"});
  return 1;
}

}  // namespace

// Interrupted is not caught here: it goes up to main, which ends the process
// once the unwinding has removed the temporary files.
int convert_export(Console& console, FileSystem& files, const ExportJob& job) {
  try {
    ChannelSet set;  // maps the parse buffer, which may fail
    return convert_export(console, files, job, set);
  } catch (const std::bad_alloc&) {
    return out_of_memory(console, job);
  }
}

int convert_export(Console& console, FileSystem& files, const ExportJob& job, ChannelSet& set, GroupRecord* group,
                   ExportRecord* record) {
  set.reset();  // whatever an earlier export left in it
  try {
    RunState run(console, files, set, job, group, record);
    return run.convert();
  } catch (const std::bad_alloc&) {
    return out_of_memory(console, job);
  }
}

}  // namespace chansplit
