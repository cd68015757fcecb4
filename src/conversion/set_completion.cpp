#include "conversion/set_completion.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <optional>
#include <string_view>

#include "conversion/run_state.hpp"
#include "conversion/transcript.hpp"
#include "io/line_reader.hpp"
#include "io/number_text.hpp"
#include "io/paths.hpp"
#include "io/text.hpp"
#include "output/parameter_files.hpp"
#include "output/quick_look.hpp"
#include "output/sample_field.hpp"
#include "output/seife_format.hpp"
#include "output/time_window.hpp"

namespace chansplit {

bool usable_key(std::string_view key) {
  if (key.empty()) return false;
  for (const char c : key) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f || std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos) return false;
  }
  return true;
}

namespace {

bool holds_cr(std::string_view text) { return text.find('\r') != std::string_view::npos; }

// `lines` of the set's sample lines, which are not as their blocks say, in
// one message: the data file holds what was read, which is not what the
// export has.
std::string damaged_lines_text(const ChannelSet& set, long long lines) {
  const LineFault& first = set.first_damage;
  const std::string first_reason =
      (first.kind == LineFault::Kind::not_a_number ? "in the first, " : "the first ") + first.reason();
  return std::to_string(lines) +
         (lines == 1 ? " sample line is not as its block says (" : " sample lines are not as their blocks say (") +
         first_reason + "); the data file holds the values as read" + std::string(cr_hint_if(first.holds_cr));
}

// The input's last line, without a line end, is a sample line not as its
// block says: the export seems cut off there (a copy that stopped short), and
// the values the data file has for that line are what the cut left.
std::string cut_off_text(const LineFault& fault) {
  return "the export seems cut off in this line, its last, which has no line end and is not as its block says (" +
         std::string(fault.kind == LineFault::Kind::not_a_number ? "in it, " : "it ") + fault.reason() +
         "); the set's last samples in the data file are what is left of the line, not the recorder's values" +
         std::string(cr_hint_if(fault.holds_cr));
}

struct RefusalWords {
  Refusal refusal;
  std::string_view words;
};

// The README lists these: keep the two alike.
constexpr RefusalWords refusal_words[] = {
    {Refusal::unusable_key, "key not usable as a name"},
    {Refusal::too_many_samples, "too many samples (more than 999,999,999)"},
    {Refusal::no_rate, "no positive sampling rate"},
    {Refusal::interval_too_long, "interval too long for its field"},
    {Refusal::start_too_large, "start time too large for its field"},
    {Refusal::no_end_time, "no end time"},
    {Refusal::sample_out_of_range, "sample out of range"},
    {Refusal::replaces_export, "would replace the export"},
    {Refusal::replaces_control_file, "would replace the control file"},
    {Refusal::replaces_plot_list, "would replace the plot list"},
    {Refusal::replaces_picture, "would replace the picture"},
    {Refusal::not_writable, "data file could not be written"},
    {Refusal::replaces_group_file, "would replace another export's file"},
    {Refusal::blocks_left_out, "blocks left out"},
};

}  // namespace

std::string_view refusal_in_few_words(Refusal refusal) {
  for (const RefusalWords& entry : refusal_words)
    if (entry.refusal == refusal) return entry.words;
  return "not written";
}

PreparedSet prepare_set(const std::string& key, const ChannelSet& set, const RunClock& clock) {
  PreparedSet prepared;
  const auto refuse = [&](Refusal kind, std::string reason, long long at, bool line_holds_cr = false) {
    prepared.refusal = SetRefusal{kind, std::move(reason), at, line_holds_cr};
    return prepared;
  };
  if (!usable_key(key))  // the header line's text after its colon may hold the CR
    return refuse(Refusal::unusable_key, "the key is empty or holds a character not allowed in a file name",
                  set.header_at, holds_cr(set.station_text));
  if (set.overflowed())
    return refuse(Refusal::too_many_samples,
                  "with this block the set holds " + std::to_string(set.overflow_total) +
                      " samples: too many samples (more than 999,999,999)",
                  set.overflow_at);
  const double interval = set.interval();
  if (!(interval > 0) || !std::isfinite(interval))
    return refuse(Refusal::no_rate, "the rate line gives no positive sampling rate", set.rate_at());
  const auto interval_field = interval_text(interval);
  if (!interval_field)
    return refuse(Refusal::interval_too_long,
                  "the interval" + number_text(interval) + " s of the rate line does not fit columns 31-40",
                  set.rate_at());
  const StampedTime start = stamped_time(set.start_line);
  const StampedTime end = stamped_time(set.end_line);
  prepared.start = start.time;
  prepared.end = end.time;
  prepared.clock = clock_with_set(clock, start);
  prepared.span = set_span(prepared.clock, start, end);
  const auto minutes = fixed_field(prepared.start_minutes(), 10, 1);
  const auto seconds = fixed_field(prepared.start.seconds, 10, 3);
  if (!minutes || !seconds)
    return refuse(Refusal::start_too_large,
                  "the start time of the start line \"" + set.start_line + "\" does not fit columns 41-60",
                  set.start_at(), holds_cr(set.start_line));
  // A time that is no number would make the common window meaningless.
  if (!std::isfinite(prepared.end.seconds_of_day()))
    return refuse(Refusal::no_end_time, "the end line \"" + set.end_line + "\" gives no time of day", set.end_at(),
                  holds_cr(set.end_line));
  // Samples are checked as they are read; the first misfit is kept as read.
  if (set.first_misfit.found())
    return refuse(Refusal::sample_out_of_range,
                  "sample " + std::to_string(set.first_misfit.index + 1) + " (" +
                      plain_number_text(set.first_misfit.value) + ") needs more than nine positions",
                  set.first_misfit_at);
  prepared.description_line =
      description_line(number_text(static_cast<double>(set.declared_total)), *interval_field, *minutes, *seconds);
  return prepared;
}

namespace {

// The longest file name most file systems take, in bytes.
constexpr std::size_t longest_file_name = 255;

}  // namespace

// Whether the set can be written, and what its data file needs: its own
// values first, then its data file's name.
PreparedSet RunState::check_set(const std::string& data_path) const {
  PreparedSet prepared = prepare_set(*set_state_.key, set_, clock_);
  if (!prepared.refusal) prepared.refusal = refusal_by_name(data_path);
  return prepared;
}

// Why a set that can be written must not be, by its data file's name: it
// would replace one of the run's own files, or a file another export of the
// group wrote. Whether the name leads to the export itself is asked as the
// data file is created (create_output_for), where only a name that exists
// is looked up.
std::optional<SetRefusal> RunState::refusal_by_name(const std::string& data_path) const {
  // In the order of ExportNames::own_files: the export, the control file, the plot list, the picture.
  constexpr Refusal replaces[] = {Refusal::replaces_export, Refusal::replaces_control_file, Refusal::replaces_plot_list,
                                  Refusal::replaces_picture};
  for (std::size_t i = 0; i < names_.own_files.size(); ++i) {
    if (ascii_lower(names_.own_files[i]) == ascii_lower(data_path))
      return SetRefusal{replaces[std::min(i, std::size(replaces) - 1)],
                        "the data file " + data_path + " would replace this run's own file " + names_.own_files[i],
                        set_.header_at};
  }
  if (const auto* earlier = written_by_another(data_path)) {
    // The export itself is the stronger reason, as where it is asked first.
    if (input_file_ && input_file_->same_file(data_path)) return refusal_as_export(data_path);
    return SetRefusal{
        Refusal::replaces_group_file,
        "the data file " + data_path + " would replace " + earlier->name + ", written for " + earlier->export_name,
        set_.header_at};
  }
  return std::nullopt;
}

SetRefusal RunState::refusal_as_export(const std::string& data_path) const {
  return {Refusal::replaces_export,
          "the data file " + data_path + " leads to the export " + names_.input_name + " itself", set_.header_at};
}

// The earlier set whose data file this set's has just replaced, if any: the
// same name, or where the folder ignores case, one differing only in case.
// Either way this set's file now stands in the record in its place.
std::optional<WrittenDataFile> RunState::replaced_data_file(const std::string& data_path, long long header_at) {
  std::optional<WrittenDataFile> replaced;
  const std::string lower = ascii_lower(data_path);
  if (const auto same = data_files_.find(data_path); same != data_files_.end()) {
    replaced = same->second;
  } else if (const auto other = data_files_by_lower_case_.find(lower); other != data_files_by_lower_case_.end()) {
    if (!folder_ignores_case_) {
      const std::string folder = data_path.substr(0, folder_length(data_path));
      folder_ignores_case_ = files_.ignores_case(folder);
      // A conversion asks the folder with a file it creates, which a check does not.
      if (checking_ && !files_.case_from_names(folder))
        problems_.report(
            ProblemKind::replaced, at(names_.input_name, header_at), *set_state_.key,
            "set " + *set_state_.key + ": whether " + (folder.empty() ? std::string("the current folder") : folder) +
                " ignores case cannot be told without creating a file, so the check takes it as ignoring case");
    }
    if (*folder_ignores_case_) {
      const auto earlier = data_files_.find(other->second);
      replaced = earlier->second;
      data_files_.erase(earlier);
    }
  }
  data_files_.insert_or_assign(data_path, WrittenDataFile{data_path, header_at});
  data_files_by_lower_case_.insert_or_assign(lower, data_path);
  return replaced;
}

// The set's title line, also its data file's first line.

// The set as the screen shows it ahead of what is said of its data file.
void RunState::show_set(const std::string& first_line) {
  console_.end_line();
  console_.write_line(number_text(static_cast<double>(set_.stored_count)) + " samples read from file " +
                      names_.input_name);
  console_.write_line(first_line);
  console_.write_line(title_line(set_.station_text, set_.end_line));
}

// The data file, in place under its name, and the set shown; a failure is
// said. A name that leads to the export is only found once the file is
// written, so the set is shown after its file: refused that way, it is
// said as any refused set is, never shown.
//
// The file was written as the blocks were read; a failure then is said
// here, as if it had come now. Line 2 goes into its room, and with the
// picture drawn, the set's panel is read back from the file before it is
// put in place.
RunState::DataFile RunState::write_data_file(const PreparedSet& prepared, const std::string& data_path,
                                             std::optional<TraceSummary>& panel) {
  const std::string first_line = title_line(set_.station_text, set_.start_line);
  try {
    if (set_state_.data_file_error) std::rethrow_exception(set_state_.data_file_error);
    if (!set_state_.data_file)  // a set of no sample lines
      set_state_.data_file =
          std::make_unique<StreamedDataFile>(files_.create_output_for(data_path, *input_file_), first_line);
    set_state_.data_file->complete(first_line, prepared.description_line);
    if (plot() && quick_look_.has_room()) panel = read_back_panel(prepared, names_.base_name + "." + *set_state_.key);
    set_state_.data_file->commit();
  } catch (const FileError& error) {
    // A file that failed otherwise may be the export as well, which the
    // refusal then names, as where the name is looked up first.
    if (dynamic_cast<const SameFileError*>(&error) || input_file_->same_file(data_path)) return DataFile::is_export;
    show_set(first_line);
    problems_.report(ProblemKind::file, at(names_.input_name, set_.header_at), *set_state_.key,
                     std::string(error.what()) + "; set " + *set_state_.key + " is not written");
    return DataFile::failed;
  } catch (...) {  // an interruption: the set shown before it is said
    show_set(first_line);
    throw;
  }
  show_set(first_line);
  record_written(data_path);
  if (set_.damaged_lines > 0) {
    const long long unended = input_->unended_line();
    const bool cut_off = unended != 0 && set_.last_damage_at == unended;
    const std::string set_text = "set " + *set_state_.key + ": ";
    if (!cut_off || set_.damaged_lines > 1)
      problems_.report(ProblemKind::sample_line, at(names_.input_name, set_.first_damage_at), *set_state_.key,
                       set_text + damaged_lines_text(set_, set_.damaged_lines - (cut_off ? 1 : 0)));
    if (cut_off)
      problems_.report(ProblemKind::sample_line, at(names_.input_name, unended), *set_state_.key,
                       set_text + cut_off_text(set_.last_damage));
  }
  return DataFile::written;
}

// The written set joins the run's clock, window, control file and list of
// filtered names; names the SEIFE filter program cannot take are said.
void RunState::enter_set(const PreparedSet& prepared, const std::string& data_file_name) {
  clock_ = prepared.clock;
  update_time_window(window_, prepared.span.start, prepared.span.end);
  const std::string filtered_file_name = names_.base_name + "w." + *set_state_.key;
  append_filter_line(*control_file_, data_file_name, filtered_file_name);
  filtered_names_.names.push_back(filtered_file_name);
  const char* const as_typed = checking_ ? "the files would be written as typed" : "the files are written as typed";
  // A key holds no blank, so a blank is the base name's and splits every
  // fil line alike: said once, at the first, as a fault of the export's name.
  if (!blank_name_said_ && (splits_as_filter_name(data_file_name) || splits_as_filter_name(filtered_file_name))) {
    blank_name_said_ = true;
    problems_.report(ProblemKind::blank_name, at(names_.input_name), "",
                     "the base name \"" + names_.base_name +
                         "\" holds a blank, and the SEIFE filter program reads a fil line's names only up to a "
                         "blank; " +
                         as_typed + "; rename the export without blanks");
  }
  if (filtered_file_name.size() - folder_length(filtered_file_name) > longest_file_name)
    problems_.report(ProblemKind::long_name, at(names_.control_name, set_count()), *set_state_.key,
                     "the filtered file name " + filtered_file_name + " is longer than " +
                         std::to_string(longest_file_name) + " bytes, so the SEIFE filter program cannot create it; " +
                         as_typed);
}

// A key that comes back (or, where names ignore case, one that differs only
// in case) named a file already written. This set replaced it, while the
// earlier set's fil line and plot-list name stay: that set's samples are
// in no output any more, so the run does not end with success.
void RunState::report_replaced(const std::string& data_path) {
  if (const auto earlier = replaced_data_file(data_path, set_.header_at)) {
    problems_.report(ProblemKind::replaced, at(names_.input_name, set_.header_at), *set_state_.key,
                     "the data file " + data_path + " of set " + *set_state_.key + " replaces " + earlier->name +
                         ", written for the set whose header is line " + std::to_string(earlier->header_at) +
                         "; that set's samples are in no output now");
  }
}

// The set's panel from its data file, which holds its samples as SEIFE reads them.
TraceSummary RunState::read_back_panel(const PreparedSet& prepared, const std::string& data_file_name) {
  return set_state_.data_file->panel(data_file_name, set_.station_text, set_.interval(), prepared.span.start);
}

// The written set's panel, with what was said of it; past the panels, its
// name under them.
void RunState::add_panel(std::optional<TraceSummary>& panel, const std::string& data_file_name) {
  if (!panel) {
    add_undrawn(quick_look_, data_file_name);
    return;
  }
  quick_look_.panels.push_back(std::move(*panel));
  quick_look_.panels.back().problems = std::move(set_state_.problems);
  quick_look_.panels.back().problems.damaged_lines = set_.damaged_lines;
}

// The set is refused: said, and named in the picture with the reason.
void RunState::refuse_set(const PreparedSet& prepared, const std::string& data_file_name) {
  const SetRefusal& refusal = *prepared.refusal;
  problems_.report(
      ProblemKind::refusal, at(names_.input_name, refusal.at), *set_state_.key,
      refusal.reason + "; set " + *set_state_.key + " is not written" + std::string(cr_hint_if(refusal.line_holds_cr)));
  if (plot()) add_refused(quick_look_, data_file_name, refusal_in_few_words(refusal.kind));
}

// The set enters the run's clock, window, control file, counts and picture
// only once its data file is in place, so a set that cannot be written
// leaves nothing in any of them. A data file that leads to the export
// refuses the set as check_set would have: `prepared` then says why.
void RunState::write_set(PreparedSet& prepared, const std::string& data_file_name, const std::string& data_path) {
  std::optional<TraceSummary> panel;
  switch (write_data_file(prepared, data_path, panel)) {
    case DataFile::is_export: prepared.refusal = refusal_as_export(data_path); return;
    case DataFile::failed:
      if (plot()) add_refused(quick_look_, data_file_name, refusal_in_few_words(Refusal::not_writable));
      return;
    case DataFile::written: break;
  }
  enter_set(prepared, data_file_name);
  report_replaced(data_path);
  if (plot()) add_panel(panel, data_file_name);
  console_.write_line(written_line(Written::data_file, data_path, checking_));
}

namespace {

// The set as the report gives it: as read, and whether it was written.
SetRecord set_record(const std::string& key, const ChannelSet& set, const PreparedSet& prepared,
                     const std::string& data_path, bool written) {
  SetRecord entry{.key = key,
                  .station = set.station_text,
                  .data_file = data_path,
                  .written = written,
                  .samples = set.declared_total,
                  .rate = set.rate,
                  .start_line = set.start_line,
                  .end_line = set.end_line,
                  .first_line = set.header_at,
                  .blocks = set.blocks};
  if (!written) entry.refusal = refusal_in_few_words(prepared.refusal ? prepared.refusal->kind : Refusal::not_writable);
  // Refusals before the start time is read leave the set without one.
  constexpr Refusal untimed[] = {Refusal::unusable_key, Refusal::too_many_samples, Refusal::no_rate,
                                 Refusal::interval_too_long};
  if (std::find(std::begin(untimed), std::end(untimed), prepared.refusal_kind()) == std::end(untimed)) {
    entry.start_minutes = prepared.start_minutes();
    entry.start_seconds = prepared.start.seconds;
  }
  return entry;
}

}  // namespace

void RunState::finish_set() {
  const std::string data_file_name = names_.base_name + "." + *set_state_.key;
  const std::string data_path = names_.output_folder + data_file_name;
  PreparedSet prepared = check_set(data_path);
  const long long written_before = set_count();
  if (!prepared.refusal) write_set(prepared, data_file_name, data_path);
  if (prepared.refusal) refuse_set(prepared, data_file_name);
  if (record_) record_->add(set_record(*set_state_.key, set_, prepared, data_path, set_count() > written_before));
  set_.reset();
}

}  // namespace chansplit
