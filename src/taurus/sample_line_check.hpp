// Whether a sample line holds exactly the values its block says, each written
// as a plain number. A line that does not leaves the data file with values the
// export does not have as written (a missing value read as 0, a short line's
// last value repeated, a sixth value dropped), so such lines are counted and
// said. Only lines that leave the recorder's usual shape are checked here: the
// fast paths prove that shape themselves.
#pragma once

#include <string>
#include <string_view>

namespace chansplit {

// What is wrong with one sample line, the first of a block's lines kept for
// the message. Fixed size: nothing is allocated for a line.
struct LineFault {
  enum class Kind : unsigned char { none, too_few, too_many, not_a_number, unclosed };
  static constexpr int text_room = 40;  // bytes of a value's text kept for the message

  Kind kind = Kind::none;
  bool holds_cr = false;  // the line holds a CR, which no line end left there
  int found = 0;          // too_few: the values the line holds
  int needed = 0;         // the values its block needs on this line
  int value = 0;          // not_a_number: which value, counted from 1
  int text_size = 0;      // not_a_number: bytes of text used
  char text[text_room] = {};

  bool found_fault() const { return kind != Kind::none; }
  // "holds 2 of the 5 values its block needs", "value 3 is not a number (`x`)", ...
  std::string reason() const;
};

// A line of `needed` values (1 to 5): each a plain number (blanks or tabs, an
// optional sign, digits with an optional point and further digits, or a point
// and digits, then blanks or tabs), separated by commas; one comma may follow
// the last value, then only blanks or tabs.
LineFault check_sample_line(std::string_view line, int needed);

// The fault of the input's last line when it has no line end (`line`, with
// `needed` values) and no comma closes its last value: the recorder closes
// every value with one, so a cut there may have shortened the value itself
// (-1298 to -129), which still reads as a number. No fault otherwise; a line
// that does end may leave its last comma out.
LineFault check_unended_sample_line(std::string_view line, int needed);

// Whether a line outside a block's sample lines reads as one: after blanks or
// tabs and an optional sign, a digit or a point and a digit, and a comma
// somewhere in it.
bool looks_like_sample_line(std::string_view line);

// The lines of a run of sample lines that are not as their block says: a
// count, the first and the last of them, nothing per line. The last tells
// whether the input's last line, which an export cut off leaves damaged, is
// among them.
struct SampleLineFaults {
  long long lines = 0;
  long long first_index = -1;  // the first's line, counted from the run's first line
  LineFault first;
  long long last_index = -1;  // the same for the last
  LineFault last;

  bool found() const { return lines > 0; }
  void note(long long index, const LineFault& fault) {
    if (lines++ == 0) {
      first_index = index;
      first = fault;
    }
    last_index = index;
    last = fault;
  }
  // Adds `later`, faults of lines that begin `offset` lines on.
  void add(const SampleLineFaults& later, long long offset = 0) {
    if (!later.found()) return;
    if (!found()) {
      first_index = offset + later.first_index;
      first = later.first;
    }
    last_index = offset + later.last_index;
    last = later.last;
    lines += later.lines;
  }
};

}  // namespace chansplit
