// What one export's conversion did, for the machine-readable report: its
// sets as read, whether each was written, its parameter files and its
// problems. Kept only until its export is finished, and bounded.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "io/problem.hpp"
#include "output/time_window.hpp"

namespace chansplit {

// A set as read, written or not. Texts are the export's bytes.
struct SetRecord {
  std::string key;
  std::string station;    // the latest header's text after its colon
  std::string data_file;  // its path, as the transcript names it
  bool written = false;
  std::string refusal = {};  // why it is not written; empty when it is
  long long samples = 0;
  double rate = 0;  // as the latest rate line gives it; not positive where it gives none
  std::string start_line;
  std::string end_line;
  std::optional<double> start_minutes = {};  // as the data file's description line gives them,
  std::optional<double> start_seconds = {};  // where the set was read that far
  long long first_line = 0;                  // its first block's header line
  long long blocks = 0;                      // blocks read whole
};

// What was written and said, counted whole, beyond what the lists keep: for
// one export, or summed over the call.
struct Totals {
  long long sets_written = 0;  // in a check: would be
  long long sets_refused = 0;
  long long samples_written = 0;
  std::map<ProblemKind, long long> problems;  // by kind; a kind without any is absent

  void add(const Totals& other) {
    sets_written += other.sets_written;
    sets_refused += other.sets_refused;
    samples_written += other.samples_written;
    for (const auto& [kind, count] : other.problems) problems[kind] += count;
  }
};

struct ExportRecord {
  // What an export's sets and problems may each hold, in bytes of text;
  // beyond, they are only counted.
  static constexpr std::size_t most_bytes = 1024 * 1024;

  std::string export_name;  // as given
  // False: the sets and problems are only counted, for the summary of a
  // call without a report.
  bool keep_details = true;
  int status = 1;
  bool interrupted = false;
  std::string control_file;  // each the path, where it was built; empty where not
  std::string plot_list;
  std::string picture;
  std::optional<TimeWindow> window;  // once the control file's window is written
  bool window_empty = false;         // no set written, or one that ends before it starts

  long long more_sets = 0;
  long long more_problems = 0;
  Totals totals;

  // Each set and problem kept is serialised as it comes, and only its text
  // is held; every one is counted in the totals.
  void add(const SetRecord& set);
  void add(const Problem& problem);

  // Whether any set was written (in a check: would be).
  bool any_written() const { return totals.sets_written > 0; }
  // The sets and the problems kept, each a JSON array's elements, in
  // pieces of about 64 KiB: a text that grows whole would, at each doubling,
  // hold the old copy and the new at once.
  using Text = std::vector<std::string>;
  const Text& sets_text() const { return sets_text_; }
  const Text& problems_text() const { return problems_text_; }
  long long kept_problems() const { return kept_problems_; }
  Text take_sets_text() { return std::exchange(sets_text_, Text()); }
  Text take_problems_text() { return std::exchange(problems_text_, Text()); }

 private:
  long long kept_problems_ = 0;
  std::size_t set_bytes_ = 0;
  std::size_t problem_bytes_ = 0;
  Text sets_text_;
  Text problems_text_;
};

}  // namespace chansplit
