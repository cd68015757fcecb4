/*
 * Decides whether a gathered channel set can be written and, if it can, writes its data file and
 * its control-file line. finish_set first has prepare_set check the set and format the header
 * values, which yields either a reason for refusal or the finished description line. A refused set
 * is only reported and leaves the time window, the control file and the filtered names as they
 * were. Either way the set's counts are cleared at the end, because the same ChannelSet gathers
 * the next key.
 */
#include "run/set_completion.hpp"

#include <cmath>
#include <string_view>

#include "output/parameter_files.hpp"
#include "output/seife_format.hpp"
#include "output/time_window.hpp"
#include "io/text.hpp"

namespace chansplit {
namespace {

// The key becomes a file-name extension and a field of the control file.
bool usable_key(std::string_view key) {
  if (key.empty()) return false;
  for (const char c : key) {
    // Where char is signed, a byte above 0x7f would be negative and pass for a control character;
    // the cast lets such bytes through.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f || std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos)
      return false;
  }
  return true;
}

}  // namespace

// The checks run in order and the first failure returns, so a refusal names one reason and leaves
// description_line empty.
PreparedSet prepare_set(const std::string& key, const ChannelSet& set) {
  PreparedSet prepared;
  std::string& refusal = prepared.refusal;
  if (!usable_key(key)) {
    refusal = "the key is empty or holds a character not allowed in a file name";
    return prepared;
  }
  if (set.overflowed()) {
    refusal = "it holds " + std::to_string(set.declared_total) + " samples, more than the " +
              std::to_string(SampleBuffer::capacity) + " a set can hold";
    return prepared;
  }
  // Written as a negated comparison so that NaN, for which every comparison is false, is refused
  // along with zero and negative values.
  if (!(set.interval > 0) || !std::isfinite(set.interval)) {
    refusal = "the rate line of its latest block gives no positive sampling rate";
    return prepared;
  }
  const auto interval_text = number_text_within(set.interval, 10);
  if (!interval_text) {
    refusal = "the interval" + number_text(set.interval) + " s does not fit columns 31-40";
    return prepared;
  }
  prepared.start = time_of_day(set.start_line);
  prepared.end = time_of_day(set.end_line);
  // Hours are folded into the minutes: a start at 13:45:07 gives 825 minutes and 7 seconds.
  const auto minutes = fixed_field(prepared.start.hours * 60 + prepared.start.minutes, 10, 1);
  const auto seconds = fixed_field(prepared.start.seconds, 10, 3);
  if (!minutes || !seconds) {
    refusal = "the start time of its start line \"" + set.start_line + "\" does not fit columns 41-60";
    return prepared;
  }
  // A time that is no number would make the common window meaningless.
  if (!std::isfinite(prepared.end.seconds_of_day())) {
    refusal = "its end line \"" + set.end_line + "\" gives no time of day";
    return prepared;
  }
  // Samples are checked as they are read; the first misfit is kept as read.
  if (set.first_misfit.found()) {
    std::string value = number_text(set.first_misfit.value);
    if (value.front() == ' ') value.erase(0, 1);
    // The index counts from 0, so index 4 is reported as sample 5.
    refusal = "sample " + std::to_string(set.first_misfit.index + 1) + " (" + value + ") needs more than nine positions";
    return prepared;
  }
  // The three optionals can be dereferenced here because each empty case has returned above.
  prepared.description_line = description_line(number_text(static_cast<double>(set.declared_total)),
                                               *interval_text, *minutes, *seconds);
  return prepared;
}

void finish_set(RunState& run, ChannelSet& set) {
  const PreparedSet prepared = prepare_set(run.current_key, set);
  if (!prepared.refusal.empty()) {
    report_problem(run, "set " + run.current_key + " is not written: " + prepared.refusal);
  } else {
    Console& screen = run.console;
    screen.end_line();
    screen.write_line(number_text(static_cast<double>(set.stored_count)) + " samples read from file " +
                      run.input_name);
    update_time_window(run.window, prepared.start, prepared.end);

    // Base name "night" and key "BHZ" give "night.BHZ" and "nightw.BHZ"; the second is only named
    // here, not created.
    const std::string data_file_name = run.base_name + "." + run.current_key;
    const std::string filtered_file_name = run.base_name + "w." + run.current_key;
    append_filter_line(*run.control_file, data_file_name, filtered_file_name);
    ++run.set_count;
    run.filtered_names.names.push_back(filtered_file_name);

    const auto data_file = run.files.create_output(run.folder + data_file_name);
    const std::string first_line = "Taurus data   " + set.station_text + set.start_line;
    data_file->write_line(first_line);
    screen.write_line(first_line);
    screen.write_line("Taurus data   " + set.station_text + set.end_line);
    data_file->write_line(prepared.description_line);
    write_sample_lines(*data_file, set.samples.data(), set.stored_count);
    data_file->commit();
    screen.write_line("data were written into file " + run.folder + data_file_name + " " + " in SEIFE format");
  }
  // A zero declared_total ends gathering, so the next block supplies a new start line; a misfit
  // left standing would refuse the next set too.
  set.stored_count = 0;
  set.declared_total = 0;
  set.first_misfit = {};
}

}  // namespace chansplit
