#include "taurus/block_reader.hpp"

#include <limits>

#include "io/text.hpp"
#include "taurus/block_header.hpp"
#include "taurus/sample_line.hpp"

namespace chansplit {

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

// Optional blanks, an optional sign, digits and optional blanks.
bool plain_whole_number(std::string_view text) {
  text = trim_blanks(text);
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

bool skip_lines(LineReader& input, long long lines, BlockResult& result) {
  std::string_view line;
  for (long long i = 0; i < lines; ++i)
    if (!block_line(input, line, result)) return false;
  return true;
}

}  // namespace

BlockResult read_block(LineReader& input, ChannelSet& set, std::string_view station_text) {
  BlockResult result;
  result.ended_early = true;  // until the last needed line has been read
  std::string_view line;
  const long long header_at = input.line_number();  // the header was the last line read

  if (!skip_lines(input, 15, result) || !block_line(input, line, result)) return result;
  const double rate = lenient_value(after_first(line, ':'));
  result.rate = rate;
  // A rate that is not positive gives no interval at all; the set is refused
  // when it is written rather than dividing by zero here.
  const double interval = rate > 0 ? 1 / rate : std::numeric_limits<double>::quiet_NaN();

  if (!skip_lines(input, 6, result) || !block_line(input, line, result)) return result;
  std::string start_line(line);
  if (!block_line(input, line, result)) return result;
  std::string end_line(line);
  result.start = stamped_time(start_line);
  result.end = stamped_time(end_line);
  if (!block_line(input, line, result)) return result;
  const std::string_view count_text = after_first(line, ':');
  result.count = whole_value(count_text, &result.count_is_number);
  result.count_line = input.line_number();
  result.count_line_holds_cr = line.find('\r') != std::string_view::npos;
  if (result.count_is_number && !plain_whole_number(count_text))
    result.odd_count = trim_blanks(count_text).substr(0, 40);
  if (!skip_lines(input, 4, result)) return result;

  const long long count = result.count < 0 ? 0 : result.count;
  const long long full_lines = count / 5;
  const int remainder = static_cast<int>(count - 5 * full_lines);
  const long long first = set.stored_count;
  // Past the buffer's room the lines are still read, to stay in step with
  // the block layout, but nothing is stored; such a set is never written.
  const bool fits = count <= SampleBuffer::capacity - first;
  WholeSample* const entries = set.samples.data() + first;
  SampleMisfit misfit;      // the block's first, index from its first sample
  SampleLineFaults faults;  // the block's, line index from its first sample line

  if (fits) {
    std::string_view header;
    if (!read_full_sample_lines(input, entries, full_lines, misfit, faults, header)) {
      if (!header.empty()) mark_damaged(header, result);
      return result;
    }
  } else if (!skip_lines(input, full_lines, result)) {
    return result;
  }
  if (remainder > 0) {
    if (!block_line(input, line, result)) return result;
    SampleMisfit last;
    SampleLineFaults last_faults;
    if (fits) parse_padded_sample_line(line, entries + 5 * full_lines, remainder, last, last_faults);
    misfit.keep_first(last, 5 * full_lines);
    faults.add(last_faults, full_lines);
  } else if (!input.at_end()) {
    // The empty remainder line; absent at the very end is no loss, and a
    // header line in its place already opens the next block.
    input.read_line(line);
    if (is_block_header(line)) {
      result.next_header = line;
    } else if (looks_like_sample_line(line)) {
      result.unused_sample_line = input.line_number();
      result.unused_sample_line_holds_cr = line.find('\r') != std::string_view::npos;
    }
  }

  result.ended_early = false;
  if (!set.gathering()) {
    set.start_line = std::move(start_line);
    set.header_at = header_at;
  }
  set.end_line = std::move(end_line);
  set.latest_header_at = header_at;
  set.station_text = station_text;
  set.interval = interval;
  constexpr long long most = std::numeric_limits<long long>::max();
  set.declared_total = count > most - set.declared_total ? most : set.declared_total + count;
  if (set.overflow_at == 0 && set.overflowed()) set.overflow_at = result.count_line;
  if (!set.first_misfit.found() && misfit.found()) {
    set.first_misfit.keep_first(misfit, first);
    set.first_misfit_at = result.count_line + 5 + misfit.index / 5;  // sample lines follow line 29
  }
  if (set.damaged_lines == 0 && faults.found()) {
    set.first_damage = faults.first;
    set.first_damage_at = result.count_line + 5 + faults.first_index;
  }
  set.damaged_lines += faults.lines;
  set.stored_count = fits ? first + count : SampleBuffer::capacity;
  return result;
}

}  // namespace chansplit
