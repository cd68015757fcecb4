#include "run/set_completion.hpp"

#include <cmath>
#include <string_view>

#include "output/parameter_files.hpp"
#include "output/quick_look.hpp"
#include "output/seife_format.hpp"
#include "output/time_window.hpp"
#include "io/text.hpp"

namespace chansplit {
namespace {

// The key becomes a file-name extension and a field of the control file.
bool usable_key(std::string_view key) {
  if (key.empty()) return false;
  for (const char c : key) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f || std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos)
      return false;
  }
  return true;
}

}  // namespace

PreparedSet prepare_set(const std::string& key, const ChannelSet& set, const RunClock& clock) {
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
  if (!(set.interval > 0) || !std::isfinite(set.interval)) {
    refusal = "the rate line of its latest block gives no positive sampling rate";
    return prepared;
  }
  const auto interval = interval_text(set.interval);
  if (!interval) {
    refusal = "the interval" + number_text(set.interval) + " s does not fit columns 31-40";
    return prepared;
  }
  const StampedTime start = stamped_time(set.start_line);
  const StampedTime end = stamped_time(set.end_line);
  prepared.start = start.time;
  prepared.end = end.time;
  prepared.clock = clock_with_set(clock, start);
  prepared.span = set_span(prepared.clock, start, end);
  // A later day than the first set's can only be written as more minutes.
  const auto minutes = fixed_field(prepared.start.hours * 60 + prepared.start.minutes +
                                       1440 * static_cast<double>(prepared.span.start_day_offset),
                                   10, 1);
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
  const double* samples = set.samples.data();
  // The offending sample is looked for only when there is one.
  const bool all_fit = all_samples_fit(samples, set.stored_count);
  for (long long i = 0; !all_fit && i < set.stored_count; ++i) {
    if (!sample_fits(samples[i])) {
      std::string value = number_text(samples[i]);
      if (value.front() == ' ') value.erase(0, 1);
      refusal = "sample " + std::to_string(i + 1) + " (" + value + ") needs more than nine positions";
      return prepared;
    }
  }
  prepared.description_line = description_line(number_text(static_cast<double>(set.declared_total)),
                                               *interval, *minutes, *seconds);
  return prepared;
}

void finish_set(RunState& run, ChannelSet& set) {
  const PreparedSet prepared = prepare_set(run.current_key, set, run.clock);
  if (!prepared.refusal.empty()) {
    report_problem(run, "set " + run.current_key + " is not written: " + prepared.refusal);
    if (run.plot) run.quick_look.refused.push_back(run.base_name + "." + run.current_key);
  } else {
    Console& screen = run.console;
    screen.end_line();
    screen.write_line(number_text(static_cast<double>(set.stored_count)) + " samples read from file " +
                      run.input_name);
    run.clock = prepared.clock;
    update_time_window(run.window, prepared.span.start, prepared.span.end);

    const std::string data_file_name = run.base_name + "." + run.current_key;
    const std::string filtered_file_name = run.base_name + "w." + run.current_key;
    append_filter_line(*run.control_file, data_file_name, filtered_file_name);
    ++run.set_count;
    run.filtered_names.names.push_back(filtered_file_name);
    if (splits_as_filter_name(data_file_name) || splits_as_filter_name(filtered_file_name))
      report_problem(run, run.control_name + " line " + std::to_string(run.set_count) + ": the names in \"fil  " +
                              data_file_name + " " + filtered_file_name +
                              "\" hold blanks, which the SEIFE filter program reads as separators; "
                              "the files are written as typed");

    const auto data_file = run.files.create_output(run.folder + data_file_name);
    const std::string first_line = "Taurus data   " + set.station_text + set.start_line;
    data_file->write_line(first_line);
    screen.write_line(first_line);
    screen.write_line("Taurus data   " + set.station_text + set.end_line);
    data_file->write_line(prepared.description_line);
    write_sample_lines(*data_file, set.samples.data(), set.stored_count);
    data_file->commit();
    if (run.plot) {
      run.quick_look.panels.push_back(summarise_trace(data_file_name, set.station_text, set.samples.data(),
                                                      set.stored_count, set.interval, prepared.span.start,
                                                      prepared.span.end));
    }
    screen.write_line("data were written into file " + run.folder + data_file_name + " " + " in SEIFE format");
  }
  set.stored_count = 0;
  set.declared_total = 0;
}

}  // namespace chansplit
