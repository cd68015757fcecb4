#include "run/run_conversion.hpp"

#include <algorithm>
#include <new>
#include <vector>

#include "io/interruption.hpp"
#include "io/number_text.hpp"
#include "io/text.hpp"
#include "run/run_state.hpp"
#include "run/set_completion.hpp"
#include "taurus/block_header.hpp"
#include "taurus/block_reader.hpp"

namespace chansplit {

namespace {

// Said once the block is read: whether it follows on from the set's latest block.
// The picture marks a problem at the block's first sample, which the data
// file holds at index `first_sample`.
void check_follow_on(RunState& run, bool continues_set, long long header_line, const BlockResult& block,
                     long long first_sample) {
  if (!continues_set) run.previous_block.reset();
  const BlockTiming* previous = run.previous_block ? &*run.previous_block : nullptr;
  for (const ContinuityProblem& problem :
       continuity_problems(run.names.input_name, run.current_key, previous, header_line, block)) {
    run.problems.add(problem.problem);
    using Kind = ContinuityProblem::Kind;
    if (problem.kind == Kind::count_misfit) {
      ++run.set_problems.count_misfits;
      continue;
    }
    run.set_problems.add_mark({.kind = problem.kind == Kind::gap       ? TraceMark::Kind::gap
                                       : problem.kind == Kind::overlap ? TraceMark::Kind::overlap
                                                                       : TraceMark::Kind::rate_change,
                               .sample = first_sample,
                               .seconds = problem.seconds,
                               .from_rate = problem.from_rate,
                               .to_rate = problem.to_rate});
  }
  if (block.count > 0) run.previous_block = BlockTiming{header_line, block.start, block.count, block.rate};
}

// What a complete block's count line and the line after its samples say
// besides the samples.
void check_block_layout(RunState& run, const std::string& key, const BlockResult& block) {
  const Place count_line = at(run.names.input_name, block.count_line);
  const std::string count_hint(cr_hint_if(block.count_line_holds_cr));
  // Sample lines passed over as text are said, not lost quietly.
  if (!block.count_is_number)
    run.problems.report(
        ProblemKind::count, count_line, key,
        "the count line of a block of set " + key + " holds no number; the block holds no samples" + count_hint);
  else if (block.negative_count())
    run.problems.report(ProblemKind::count, count_line, key,
                        "negative sample count " + std::to_string(block.count) + " in a block of set " + key +
                            "; the block holds no samples" + count_hint);
  else if (!block.odd_count.empty())
    run.problems.report(ProblemKind::count, count_line, key,
                        "set " + key + ": the count line reads \"" + block.odd_count +
                            "\", which is not a plain whole number; the block is read as holding " +
                            counted(block.count, "sample", "samples") + count_hint);
  // The panel counts what was said of the set.
  if (!block.count_is_number || block.negative_count() || !block.odd_count.empty()) ++run.set_problems.odd_count_lines;
  if (block.unused_sample_line != 0) {
    ++run.set_problems.unconverted_lines;
    run.problems.report(ProblemKind::sample_line, at(run.names.input_name, block.unused_sample_line), key,
                        "set " + key + ": the count line (line " + std::to_string(block.count_line) + ") states " +
                            counted(block.count, "sample", "samples") +
                            ", so this line holds none of the block's, yet it reads as a sample line; its samples "
                            "are not converted" +
                            std::string(cr_hint_if(block.unused_sample_line_holds_cr)));
  }
}

// Lines between blocks that read as sample lines, one message a run.
void report_stray_runs(RunState& run, const std::vector<StrayRun>& stray) {
  for (const StrayRun& lines : stray) {
    const long long count = lines.last - lines.first + 1;
    run.set_problems.unconverted_lines += count;
    run.problems.report(
        ProblemKind::sample_line,
        count == 1 ? at(run.names.input_name, lines.first) : through(run.names.input_name, lines.first, lines.last),
        run.current_key,
        "set " + run.current_key + ": " + std::to_string(count) +
            (count == 1 ? " sample line stands outside any block; its samples are"
                        : " sample lines stand outside any block; their samples are") +
            " not converted" + std::string(cr_hint_if(lines.holds_cr)));
  }
}

}  // namespace

ExportNames::ExportNames(const ExportJob& job)
    : output_folder(job.output_folder.empty() ? job.folder : job.output_folder),
      base_name(job.base),
      input_name(job.folder + job.base + job.extension),
      control_name(output_folder + base_name + ".par"),
      plot_list_name(output_folder + base_name + ".plp"),
      picture_name(job.plot ? output_folder + base_name + ".svg" : ""),
      own_files{input_name, control_name, plot_list_name} {
  if (job.plot) own_files.push_back(picture_name);
}

namespace {

// The set gathered so far is complete: written or refused; or, when every
// block of it was left out, named in the picture as not written.
void close_set(RunState& run, ChannelSet& set) {
  if (set.gathering())
    finish_set(run);
  else if (run.plot && run.set_problems.blocks_left_out > 0)
    add_refused(run.quick_look, run.names.base_name + "." + run.current_key,
                refusal_in_few_words(Refusal::blocks_left_out));
  run.set_problems = {};
}

void scan_export(RunState& run) {
  ChannelSet& set = run.current_set;
  long long blocks = 0;
  std::string_view header;
  std::vector<StrayRun> stray;
  // Text before the first header is a preamble, not looked at.
  bool found = find_block_header(*run.input, header);
  // Only an export gets a control file: an input without a header leaves nothing.
  if (found) run.control_file = run.files.create_output(run.names.control_name);
  while (found) {
    ++blocks;
    const long long header_line = run.input->line_number();
    const std::string value(after_first(header, ':'));  // the view ends with the next read
    const std::string key = set_key(value);
    const bool header_holds_cr = header.find('\r') != std::string_view::npos;
    if (key != run.current_key) close_set(run, set);
    run.current_key = key;
    const bool continues_set = set.gathering();
    const long long first_sample = set.stored_count;

    const BlockResult block = read_block(*run.input, set, value);
    const std::string block_of_set = "the block of set " + key + " whose header is line " + std::to_string(header_line);
    if (block.ended_early) {
      run.problems.report(ProblemKind::block, at(run.names.input_name), key,
                          "the input ends inside " + block_of_set + "; that block is left out" +
                              std::string(cr_hint_if(header_holds_cr)));
      ++run.set_problems.blocks_left_out;
      break;
    }
    if (block.damaged) {
      run.problems.report(
          ProblemKind::block, at(run.names.input_name, run.input->line_number()), key,
          "a block header line (\"StnLocChn:\") stands inside " + block_of_set +
              "; that block is left out, and this line opens the next block" +
              std::string(cr_hint_if(header_holds_cr || block.next_header.find('\r') != std::string_view::npos)));
      ++run.set_problems.blocks_left_out;
    } else {
      check_block_layout(run, key, block);
      check_follow_on(run, continues_set, header_line, block, first_sample);
    }
    // A header line the block reader came upon opens the next block.
    if (!block.next_header.empty()) {
      header = block.next_header;
    } else {
      found = find_next_block_header(*run.input, header, stray);
      report_stray_runs(run, stray);
    }
  }
  // A line too long to be one ends the input; so does the end of the input.
  const long long overlong = run.input->overlong_line();
  if (overlong != 0)
    run.problems.report(ProblemKind::long_line, at(run.names.input_name, overlong), "",
                        "longer than " + std::to_string(LineReader::max_line) +
                            " bytes, so not a line of a recorder export; the input is read as ending before it" +
                            std::string(cr_hint_if(run.input->overlong_line_holds_cr())));
  close_set(run, set);
  if (blocks == 0)
    run.problems.report(ProblemKind::no_block, at(run.names.input_name), "",
                        "no data block found (no line read holds \"StnLocChn:\"), so it is no export; nothing is "
                        "written");
}

void draw_quick_look(RunState& run, const std::string& name) {
  QuickLook& picture = run.quick_look;
  picture.title = run.names.base_name + ".txt";
  // The control file's window, on the same clock as the panels.
  picture.window_start = run.window.latest_start;
  picture.window_end = run.window.earliest_end;
  picture.window_empty = picture.panels.empty() || window_is_empty(run.window);
  picture.first_day = run.clock.first_day;
  const auto file = run.files.create_output(name);
  write_quick_look(*file, picture);
  file->commit();
  run.console.write_line((run.checking ? "Quick look would be drawn:    " : "Quick look was drawn:    ") + name);
}

// The window, the parameter files and the picture, once every set is done.
void close_conversion(RunState& run) {
  run.console.end_line();
  print_window_summary(run.console, run.window);
  if (!run.control_file) return;  // no export: nothing was built
  finish_control_file(run.console, *run.control_file, run.names.control_name, run.window, run.checking);
  run.control_file_written = true;
  record_written(run, run.names.control_name);
  if (run.set_count() > 0 && window_is_empty(run.window))
    run.problems.report(ProblemKind::window, at(run.names.control_name, run.set_count() + 1), "",
                        "the common window \"" + window_line(run.window) +
                            "\" ends before it starts: the sets share no time span the SEIFE filter program could cut");
  write_plot_list(run.console, run.files, run.names.plot_list_name, run.filtered_names, run.checking);
  run.plot_list_written = true;
  record_written(run, run.names.plot_list_name);
  if (run.plot) {
    draw_quick_look(run, run.names.picture_name);
    record_written(run, run.names.picture_name);
  }
}

void convert(RunState& run) {
  run.input_file = run.files.open_input(run.names.input_name);
  // Through a link, a parameter file's name can lead to the export itself.
  // In a batch group, an earlier export may have written one of its names.
  for (std::size_t own = 1; own < run.names.own_files.size(); ++own) {
    const std::string& name = run.names.own_files[own];
    if (run.input_file->same_file(name))
      throw FileError(name + " leads to the export " + run.names.input_name + " itself", name);
    if (const auto* earlier = written_by_another(run, name))
      throw FileError(name + " would replace " + earlier->name + ", written for " + earlier->export_name, name);
  }
  run.input = std::make_unique<LineReader>(*run.input_file);

  // A signal ends the conversion where it stands: said here, while the set
  // it stopped in is known; the unwinding then removes the temporaries.
  try {
    scan_export(run);
  } catch (const Interrupted&) {
    if (run.current_key == "NIL")
      run.problems.report(ProblemKind::interrupted, at(run.names.input_name), "",
                          "interrupted before its first set; none of its files are written");
    else
      run.problems.report(ProblemKind::interrupted, at(run.names.input_name), run.current_key,
                          "interrupted in set " + run.current_key + "; its files from that set on are not written");
    throw;
  }
  try {
    close_conversion(run);
  } catch (const Interrupted&) {
    run.problems.report(ProblemKind::interrupted, at(run.names.input_name), "",
                        "interrupted after its last set; of its parameter files, those not said to be built are "
                        "not written");
    throw;
  }
}

// Which of the export's own files a failure left unwritten, for its message.
std::string unwritten_files(const RunState& run) {
  if (!run.control_file) return "; nothing of " + run.names.input_name + " is written";
  std::string names = run.control_file_written ? "" : run.names.control_name + ", ";
  if (!run.plot_list_written) names += run.names.plot_list_name + ", ";
  if (run.plot) names += run.names.picture_name + ", ";
  names.resize(names.size() - 2);
  return "; not written: " + names;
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

// The run, and with it every temporary file, is gone by the time this is said.
int out_of_memory(Console& console, const ExportJob& job) {
  const std::string name = job.folder + job.base + job.extension;
  console.report({ProblemKind::memory, at(name), "", "cannot convert " + name + ": out of memory"});
  return 1;
}

}  // namespace

// Interrupted is not caught here: it goes up to main, which ends the process
// once the unwinding has removed the temporary files.
int convert_export(Console& console, FileSystem& files, const ExportJob& job) {
  try {
    ChannelSet set;  // maps the sample store, which may fail
    return convert_export(console, files, job, set);
  } catch (const std::bad_alloc&) {
    return out_of_memory(console, job);
  }
}

int convert_export(Console& console, FileSystem& files, const ExportJob& job, ChannelSet& set, GroupRecord* group) {
  set.reset();  // whatever an earlier export left in it
  try {
    RunState run(console, files, set, job, group);
    try {
      convert(run);
      return run.problems.none() ? 0 : 1;
    } catch (const FileError& error) {
      const std::string unwritten = run.input_file ? unwritten_files(run) : "";
      run.control_file.reset();  // removes its temporary file
      run.problems.add({ProblemKind::file, at(error.file()), "", error.what() + unwritten});
      return 1;
    }
  } catch (const std::bad_alloc&) {
    return out_of_memory(console, job);
  }
}

int run_conversion(Console& console, FileSystem& files) {
  console.write("Name des Datenfiles *.txt, nur *:     ");
  const auto answer = console.read_line();
  if (!answer) console.end_unechoed_answer();
  const std::string base_name = answer ? std::string(trim_blanks(*answer)) : std::string();

  int status = 1;
  // The length first: a long answer is refused before anything in it matters.
  if (answer && answer->size() > max_answer)
    console.error("the base name is too long (more than " + std::to_string(max_answer) + " bytes)");
  else if (answer && answer->find('\0') != std::string::npos)
    console.error("the base name holds a NUL byte, which no file name can");
  else if (const auto byte = control_byte(base_name))
    console.error("the base name holds the byte " + escape_control_bytes(std::string(1, *byte)) +
                  ", which the parameter files cannot hold");
  else if (base_name.empty())
    console.error(answer ? "no base name was given" : "the input ended before a base name was given");
  else if (const std::string hint = typed_with_txt_hint(files, base_name); !hint.empty())
    console.error(hint);
  else
    status = convert_export(console, files, {.folder = "", .base = base_name});
  // The closing question keeps a console window open until the messages are
  // read. The answer is thrown away; read_line stops after max_answer bytes.
  console.write("ok?   ");
  console.read_line();
  console.end_unechoed_answer();
  return status;
}

}  // namespace chansplit
