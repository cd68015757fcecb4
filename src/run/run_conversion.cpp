#include "run/run_conversion.hpp"

#include "output/set_completion.hpp"
#include "run/run_state.hpp"
#include "run/text.hpp"
#include "taurus/block_reader.hpp"

namespace chansplit {

bool find_block_header(LineReader& input, std::string_view& header) {
  while (input.read_line(header))
    if (search_text(header, "StnLocChn:") != 0) return true;
  return false;
}

std::string set_key(std::string_view value) {
  while (!value.empty() && is_blank(value.back())) value.remove_suffix(1);
  std::size_t word = value.size();
  while (word > 0 && !is_blank(value[word - 1])) --word;
  value.remove_prefix(value.size() - word > 3 ? value.size() - 3 : word);
  return std::string(value);
}

namespace {

void scan_export(RunState& run) {
  ChannelSet& set = run.current_set;
  long long blocks = 0;
  std::string_view header;
  while (find_block_header(*run.input, header)) {
    ++blocks;
    const long long header_line = run.input->line_number();
    const std::string value(after_first(header, ':'));  // the view ends with the next read
    const std::string key = set_key(value);
    if (key != run.current_key && set.gathering()) finish_set(run, set);
    run.current_key = key;

    const BlockResult block = read_block(*run.input, set, value);
    const std::string count_line = run.input_name + " line " + std::to_string(block.count_line);
    // Sample lines passed over as text are said, not lost quietly.
    if (!block.ended_early && !block.count_is_number)
      report_problem(run, count_line + ": the count line holds no number; the block holds no samples");
    if (block.negative_count())
      report_problem(run, count_line + ": negative sample count " + std::to_string(block.count) +
                              "; the block holds no samples");
    if (block.ended_early) {
      report_problem(run, run.input_name + ": the input ends inside the block whose header is line " +
                              std::to_string(header_line) + "; that block is left out");
      break;
    }
  }
  // The end of the input ends the export; the set gathered so far is complete.
  if (set.gathering()) finish_set(run, set);
  if (blocks == 0) report_problem(run, run.input_name + ": no data block found (no line holds \"StnLocChn:\")");
}

void convert(RunState& run) {
  run.input_name = run.base_name + ".txt";
  run.control_name = run.base_name + ".par";
  run.plot_list_name = run.base_name + ".plp";
  run.input_file = run.files.open_input(run.input_name);
  run.input = std::make_unique<LineReader>(*run.input_file);
  run.control_file = run.files.create_output(run.control_name);

  scan_export(run);

  run.console.end_line();
  print_window_summary(run.console, run.window);
  finish_control_file(run.console, *run.control_file, run.control_name, run.window);
  write_plot_list(run.console, run.files, run.plot_list_name, run.set_count, run.filtered_names);
}

}  // namespace

int run_conversion(Console& console, FileSystem& files) {
  RunState run(console, files);
  console.write("Name des Datenfiles *.txt, nur *:     ");
  const auto answer = console.read_line();
  run.base_name = answer ? std::string(trim_blanks(*answer)) : std::string();

  bool converted = false;
  if (run.base_name.empty()) {
    console.error(answer ? "no base name was given" : "the input ended before a base name was given");
  } else {
    try {
      convert(run);
      converted = run.all_converted;
    } catch (const FileError& error) {
      run.control_file.reset();  // removes its temporary file
      console.error(error.what());
    }
  }
  // The closing question keeps a console window open until the messages are read.
  console.write("ok?   ");
  console.read_line();
  return converted ? 0 : 1;
}

}  // namespace chansplit
