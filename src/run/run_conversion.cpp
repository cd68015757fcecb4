#include "run/run_conversion.hpp"

#include "run/set_completion.hpp"
#include "run/run_state.hpp"
#include "io/text.hpp"
#include "taurus/block_header.hpp"
#include "taurus/block_reader.hpp"

namespace chansplit {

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

void convert(RunState& run, const std::string& extension) {
  const std::string path = run.folder + run.base_name;
  run.input_name = path + extension;
  run.control_name = path + ".par";
  run.plot_list_name = path + ".plp";
  run.input_file = run.files.open_input(run.input_name);
  run.input = std::make_unique<LineReader>(*run.input_file);
  run.control_file = run.files.create_output(run.control_name);

  scan_export(run);

  run.console.end_line();
  print_window_summary(run.console, run.window);
  finish_control_file(run.console, *run.control_file, run.control_name, run.window);
  write_plot_list(run.console, run.files, run.plot_list_name, run.set_count, run.filtered_names);
}

// A typed "site.txt" means site.txt.txt; when that cannot be opened, the
// message says what to type instead.
std::string typed_with_txt_hint(FileSystem& files, const std::string& base_name) {
  if (!ends_in_txt(base_name)) return {};
  try {
    files.open_input(base_name + ".txt");
    return {};
  } catch (const FileError& error) {
    return std::string(error.what()) + " (type the name without .txt)";
  }
}

}  // namespace

int convert_export(Console& console, FileSystem& files, const ExportJob& job) {
  ChannelSet set;
  return convert_export(console, files, job, set);
}

int convert_export(Console& console, FileSystem& files, const ExportJob& job, ChannelSet& set) {
  set.stored_count = 0;  // whatever an earlier export left in it
  set.declared_total = 0;
  RunState run(console, files, set);
  run.folder = job.folder;
  run.base_name = job.base;
  try {
    convert(run, job.extension);
    return run.all_converted ? 0 : 1;
  } catch (const FileError& error) {
    run.control_file.reset();  // removes its temporary file
    console.error(error.what());
    return 1;
  }
}

int run_conversion(Console& console, FileSystem& files) {
  console.write("Name des Datenfiles *.txt, nur *:     ");
  const auto answer = console.read_line();
  const std::string base_name = answer ? std::string(trim_blanks(*answer)) : std::string();

  int status = 1;
  if (base_name.empty())
    console.error(answer ? "no base name was given" : "the input ended before a base name was given");
  else if (const std::string hint = typed_with_txt_hint(files, base_name); !hint.empty())
    console.error(hint);
  else
    status = convert_export(console, files, {.folder = "", .base = base_name});
  // The closing question keeps a console window open until the messages are read.
  console.write("ok?   ");
  console.read_line();
  return status;
}

}  // namespace chansplit
