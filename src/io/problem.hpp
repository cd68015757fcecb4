// A problem as the program says it: one line of text on the error stream,
// and the same as a record (where, which set, what kind) for a report that
// scripts read.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace chansplit {

// Where a problem is: a file and the lines of it the message names (none,
// one, or two: the earlier and the later of two blocks).
struct Place {
  std::string file;  // empty when the problem is about no one file
  std::vector<long long> lines;
  bool run = false;  // the two lines are the first and last of a run of lines
};

inline Place at(std::string file) { return {std::move(file), {}}; }
inline Place at(std::string file, long long line) { return {std::move(file), {line}}; }
inline Place at(std::string file, long long first, long long second) { return {std::move(file), {first, second}}; }
inline Place through(std::string file, long long first, long long last) {
  return {std::move(file), {first, last}, true};
}

// The place as a message begins with it: "FILE: ", "FILE line N: ",
// "FILE lines A and B: " or, for a run, "FILE lines A to B: ".
std::string place_text(const Place& place);

// The fixed list of kinds, by what went wrong; the report names them as
// kind_name gives.
enum class ProblemKind {
  file,          // a file that could not be opened, read, created or written
  memory,        // memory ran out
  block,         // a block cut off by the end of the input or by a header line
  count,         // a count line with a negative count or no number
  refusal,       // a set that is not written
  replaced,      // a data file that replaced an earlier set's
  continuity,    // blocks of a set that do not follow on: gap, overlap, rate, span
  window,        // a common window that ends before it starts
  blank_name,    // file names with blanks in a fil line
  long_name,     // a filtered file name longer than a file system takes
  long_line,     // a line too long to be one
  no_block,      // an export without any data block
  no_set,        // an export that wrote no set, so its parameter files are not built
  sample_line,   // a sample line that is not as sample lines are
  skipped,       // an argument left alone
  duplicate,     // an export given again, converted once
  collision,     // an argument whose files would be another's
  empty_folder,  // a folder argument that holds no export
  interrupted,   // a signal stopped the conversion
};

// "file", "blank-name" and so on: one short word each.
std::string_view kind_name(ProblemKind kind);

// What a continuity problem found, as numbers for scripts: the size of a gap
// or an overlap, the rates before and after a change, or a block's span
// between its start and end times against the (count - 1) intervals its
// count gives; and the clock time of the later block's start (of the block
// itself for a span), as the message names it.
struct TimingChange {
  enum class Kind { gap, overlap, rate, span };
  Kind kind = Kind::gap;
  double seconds = 0;  // of a gap, an overlap or a span
  double expected_seconds = 0;
  double from_hz = 0;
  double to_hz = 0;
  std::string at = {};  // empty where the start line gives no time
};

// "gap", "overlap", "rate" or "span".
std::string_view change_name(TimingChange::Kind kind);

struct Problem {
  ProblemKind kind = ProblemKind::file;
  Place place;
  std::string set;                          // the set's key; empty where no set is concerned
  std::string message;                      // the whole line as said, its place included
  std::optional<TimingChange> change = {};  // for a continuity problem
};

// A problem said at its place: its message is the place's text (place_text)
// and then `words`. Every problem whose message begins with its place is
// made so, so that the place is written one way.
Problem placed(ProblemKind kind, Place place, std::string set, std::string_view words);

}  // namespace chansplit
