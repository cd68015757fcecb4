// Reads one data block of a Taurus text export, after its header line.
//
// Lines after the header, counted from 1: 1-15 any text, 16 the rate line,
// 17-22 any text, 23 the start-time line, 24 the end-time line, 25 the count
// line, 26-29 any text, then count/5 full lines of five samples and one
// remainder line with the rest (read even when it holds none).
//
// A line that holds "StnLocChn:" always opens a block. Where an empty
// remainder line is due it is the next block's header and this block is
// complete; anywhere else inside the block it means the block is damaged.
#pragma once

#include <string>
#include <string_view>

#include "io/line_reader.hpp"
#include "taurus/channel_set.hpp"
#include "taurus/export_plan.hpp"
#include "taurus/time_of_day.hpp"

namespace chansplit {

struct BlockResult {
  // The input ended before the block's last needed line; the set is unchanged.
  bool ended_early = false;
  // A block header line stood among the block's lines (its 29 header lines,
  // its sample lines, or a remainder line that must hold samples); the block
  // is left out and the set is unchanged.
  bool damaged = false;
  // The block header line that the reader has already read, when it ends this
  // block: the intruding line of a damaged block, or one that stood where an
  // empty remainder line was due. It is the last line read, valid until the
  // next read; empty when the block ended otherwise.
  std::string_view next_header;
  long long count = 0;          // as the count line gives it
  bool count_is_number = true;  // false when the count line holds no number at all
  long long count_line = 0;     // line number of the count line
  bool count_line_holds_cr = false;
  // The count line's value (blanks trimmed, cut to 40 bytes) when it holds a
  // number but is not a plain whole number as a recorder writes it (1e3,
  // 12 samples, 12.0): the block's layout is then a guess.
  std::string odd_count;
  // The line read after a block whose count is a multiple of five, when it
  // reads as a sample line: its samples belong to no block. 0 when not.
  long long unused_sample_line = 0;
  bool unused_sample_line_holds_cr = false;
  // The block's own rate and times, for the checks that its blocks follow on.
  double rate = 0;         // as the rate line gives it
  std::string start_line;  // the start-time line, as read
  StampedTime start;
  StampedTime end;
  bool complete() const { return !ended_early && !damaged; }
  bool negative_count() const { return count < 0; }
};

// Optional blanks, an optional sign, digits and optional blanks: a count
// line's value as a recorder writes it.
bool plain_whole_number(std::string_view text);

// Where a block's samples go as they are read: the set's data file.
class SampleSink {
 public:
  virtual ~SampleSink() = default;
  // The block's header lines are read; its samples follow, if it holds any.
  // `station_text` is its header's, `start_line` its start-time line.
  virtual void block_starts(std::string_view station_text, std::string_view start_line) = 0;
  // The block's next `count` samples, in order, each within nine positions.
  // A block that turns out damaged or cut off has handed over some; the set
  // is then unchanged, and the sink drops them. From a sample wider than
  // nine positions on, the block hands over nothing more; read whole, it
  // refuses its set.
  virtual void take(const WholeSample* samples, long long count) = 0;
  // A planned block's samples, parsed and written in pieces by the sink:
  // their misfits and damaged lines join the set through add_sample_checks.
  virtual void take_planned(const PlannedBlock& block) = 0;
};

// What a block's samples, the set's `first` on, said: the first misfit and
// the damaged lines, kept with the lines they stand on after `count_line`.
void add_sample_checks(ChannelSet& set, long long first, long long count_line, const SampleMisfit& misfit,
                       const SampleLineFaults& faults);

// Reads the block's lines, its samples a share at a time through the set's
// buffer into `sink`. Only a complete block changes the set: its samples
// are counted, and station text, start line (first block only), end line
// and interval are taken over, with the numbers of the lines they stand on.
// A planned block's sample lines are passed over (skip_lines) and handed to
// the sink's take_planned instead.
BlockResult read_block(LineReader& input, ChannelSet& set, std::string_view station_text, SampleSink& sink,
                       const PlannedBlock* planned = nullptr);

}  // namespace chansplit
