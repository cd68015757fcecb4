#include "taurus/block_reader.hpp"

#include <limits>

#include "io/text.hpp"
#include "taurus/block_header.hpp"
#include "taurus/sample_line.hpp"

namespace chansplit {

bool plain_whole_number(std::string_view text) {
  text = trim_blanks(text);
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

namespace {

// A header line inside the block: it is the next block's, this one is damaged.
void mark_damaged(std::string_view header, BlockResult& result) {
  result.ended_early = false;
  result.damaged = true;
  result.next_header = header;
}

// The block's next line; false when the input ends first or the line opens
// another block.
bool block_line(LineReader& input, std::string_view& line, BlockResult& result) {
  if (!input.read_line(line)) return false;
  if (!is_block_header(line)) return true;
  mark_damaged(line, result);
  return false;
}

bool skip_lines(LineReader& input, long long lines, BlockResult& result) {
  std::string_view line;
  for (long long i = 0; i < lines; ++i)
    if (!block_line(input, line, result)) return false;
  return true;
}

// What the block's 29 lines after its header give the set.
struct BlockLines {
  std::string end_line;
};

// The lines after the header up to the first sample line: the rate line,
// the start and end lines and the count line where block_layout places
// them, the rest passed over. False when the block ends first.
bool read_header_lines(LineReader& input, BlockResult& result, BlockLines& lines) {
  using namespace block_layout;
  std::string_view line;
  if (!skip_lines(input, rate_line - 1, result) || !block_line(input, line, result)) return false;
  result.rate = lenient_value(after_first(line, ':'));

  if (!skip_lines(input, start_line - rate_line - 1, result) || !block_line(input, line, result)) return false;
  result.start_line = line;
  if (!block_line(input, line, result)) return false;
  lines.end_line = line;
  result.start = stamped_time(result.start_line);
  result.end = stamped_time(lines.end_line);
  if (!block_line(input, line, result)) return false;
  const std::string_view count_text = after_first(line, ':');
  result.count = whole_value(count_text, &result.count_is_number);
  result.count_line = input.line_number();
  result.count_line_holds_cr = line.find('\r') != std::string_view::npos;
  if (result.count_is_number && !plain_whole_number(count_text))
    result.odd_count = trim_blanks(count_text).substr(0, 40);
  return skip_lines(input, first_sample_line - count_line - 1, result);
}

// What the sample lines held besides their values.
struct BlockSamples {
  long long count = 0;      // the count line's, at least 0
  bool fits = false;        // whether the store has room for them
  SampleMisfit misfit;      // the block's first, index from its first sample
  SampleLineFaults faults;  // the block's, line index from its first sample line
};

// Where the block's last sample line, of `values` values and `index` lines
// on from its first, is the input's last and has no line end, a last value
// no comma closes is a fault of that line, unless it has one already.
void note_unended_line(const LineReader& input, long long index, int values, BlockSamples& samples) {
  if (!samples.fits || index < 0 || input.unended_line() == 0 || input.unended_line() != input.line_number()) return;
  if (samples.faults.found() && samples.faults.last_index == index) return;
  const LineFault fault = check_unended_sample_line(input.unended_text(), values);
  if (fault.found_fault()) samples.faults.note(index, fault);
}

// The count/5 full sample lines and the remainder line, a buffer's share at
// a time, each share handed to the sink. Past most_samples the lines are
// still read, to stay in step with the block layout, but nothing is parsed;
// such a set is never written. From a share that holds a sample wider than
// nine positions on, nothing is handed on: complete, the block refuses its
// set; otherwise it is left out. False when the block ends first.
bool read_sample_lines(LineReader& input, ChannelSet& set, SampleSink& sink, BlockResult& result,
                       BlockSamples& samples) {
  samples.count = result.count < 0 ? 0 : result.count;
  const long long full_lines = samples.count / 5;
  const int remainder = static_cast<int>(samples.count - 5 * full_lines);
  samples.fits = samples.count <= ChannelSet::most_samples - set.stored_count;
  WholeSample* const entries = set.samples.data();
  bool hand_over = true;
  if (samples.fits) {
    constexpr long long share_lines = SampleBuffer::capacity / 5;
    for (long long done = 0; done < full_lines;) {
      const long long lines = full_lines - done < share_lines ? full_lines - done : share_lines;
      SampleMisfit misfit;
      SampleLineFaults faults;
      std::string_view header;
      const bool whole = read_full_sample_lines(input, entries, lines, misfit, faults, header);
      if (!whole) {
        if (!header.empty()) mark_damaged(header, result);
        return false;
      }
      samples.misfit.keep_first(misfit, 5 * done);
      samples.faults.add(faults, done);
      hand_over = hand_over && !misfit.found();
      if (hand_over) sink.take(entries, 5 * lines);
      done += lines;
    }
  } else if (!skip_lines(input, full_lines, result)) {
    return false;
  }
  if (remainder == 0) {
    note_unended_line(input, full_lines - 1, 5, samples);
    return true;
  }
  std::string_view line;
  if (!block_line(input, line, result)) return false;
  SampleMisfit last;
  SampleLineFaults last_faults;
  if (samples.fits) {
    parse_padded_sample_line(line, entries, remainder, last, last_faults);
    if (hand_over && !last.found()) sink.take(entries, remainder);
  }
  samples.misfit.keep_first(last, 5 * full_lines);
  samples.faults.add(last_faults, full_lines);
  note_unended_line(input, full_lines, remainder, samples);
  return true;
}

// After a block whose count is a multiple of five: the empty remainder line.
// Absent at the very end it is no loss; a header line in its place already
// opens the next block, and a sample line there holds no sample of this one.
void read_empty_remainder(LineReader& input, BlockResult& result) {
  if (input.at_end()) return;
  std::string_view line;
  input.read_line(line);
  if (is_block_header(line)) {
    result.next_header = line;
  } else if (looks_like_sample_line(line)) {
    result.unused_sample_line = input.line_number();
    result.unused_sample_line_holds_cr = line.find('\r') != std::string_view::npos;
  }
}

// The complete block joins the set: its lines and values, its samples' count,
// and the first misfit and damaged line with the lines they stand on.
void take_over_block(ChannelSet& set, long long header_at, std::string_view station_text, BlockLines& lines,
                     const BlockResult& result, const BlockSamples& samples) {
  const long long first = set.stored_count;
  if (!set.gathering()) {
    set.start_line = result.start_line;
    set.header_at = header_at;
  }
  set.end_line = std::move(lines.end_line);
  set.latest_header_at = header_at;
  set.station_text = station_text;
  set.rate = result.rate;
  ++set.blocks;
  constexpr long long most = std::numeric_limits<long long>::max();
  set.declared_total = samples.count > most - set.declared_total ? most : set.declared_total + samples.count;
  if (set.overflow_at == 0 && set.overflowed()) {
    set.overflow_at = result.count_line;
    set.overflow_total = set.declared_total;
  }
  add_sample_checks(set, first, result.count_line, samples.misfit, samples.faults);
  set.stored_count = samples.fits ? first + samples.count : ChannelSet::most_samples;
}

}  // namespace

void add_sample_checks(ChannelSet& set, long long first, long long count_line, const SampleMisfit& misfit,
                       const SampleLineFaults& faults) {
  // The block's first sample line, from its count line.
  const long long sample_lines_at = count_line + block_layout::first_sample_line - block_layout::count_line;
  if (!set.first_misfit.found() && misfit.found()) {
    set.first_misfit.keep_first(misfit, first);
    set.first_misfit_at = sample_lines_at + misfit.index / 5;
  }
  if (set.damaged_lines == 0 && faults.found()) {
    set.first_damage = faults.first;
    set.first_damage_at = sample_lines_at + faults.first_index;
  }
  if (faults.found()) {
    set.last_damage = faults.last;
    set.last_damage_at = sample_lines_at + faults.last_index;
  }
  set.damaged_lines += faults.lines;
}

BlockResult read_block(LineReader& input, ChannelSet& set, std::string_view station_text, SampleSink& sink,
                       const PlannedBlock* planned) {
  BlockResult result;
  result.ended_early = true;                        // until the last needed line has been read
  const long long header_at = input.line_number();  // the header was the last line read
  BlockLines lines;
  if (!read_header_lines(input, result, lines)) return result;
  sink.block_starts(station_text, set.gathering() ? std::string_view(set.start_line) : result.start_line);
  BlockSamples samples;
  if (planned) {
    // Parsed in pieces elsewhere; what they find joins the set later.
    if (input.next_offset() != planned->samples_from || result.count != planned->count) throw export_changed();
    input.skip_lines(planned->samples_to, planned->sample_lines);
    samples.count = planned->count;
    samples.fits = true;
    sink.take_planned(*planned);
  } else if (!read_sample_lines(input, set, sink, result, samples)) {
    return result;
  }
  if (samples.count % 5 == 0) read_empty_remainder(input, result);
  result.ended_early = false;
  take_over_block(set, header_at, station_text, lines, result, samples);
  return result;
}

}  // namespace chansplit
