#include "taurus/block_reader.hpp"

#include <limits>

#include "io/text.hpp"
#include "taurus/sample_line.hpp"

namespace chansplit {

namespace {

bool skip_lines(LineReader& input, long long lines) {
  std::string_view line;
  for (long long i = 0; i < lines; ++i)
    if (!input.read_line(line)) return false;
  return true;
}

}  // namespace

BlockResult read_block(LineReader& input, ChannelSet& set, std::string_view station_text) {
  BlockResult result;
  result.ended_early = true;  // until the last needed line has been read
  std::string_view line;

  if (!skip_lines(input, 15) || !input.read_line(line)) return result;
  const double rate = lenient_value(after_first(line, ':'));
  // A rate that is not positive gives no interval at all; the set is refused
  // when it is written rather than dividing by zero here.
  const double interval = rate > 0 ? 1 / rate : std::numeric_limits<double>::quiet_NaN();

  if (!skip_lines(input, 6) || !input.read_line(line)) return result;
  std::string start_line(line);
  if (!input.read_line(line)) return result;
  std::string end_line(line);
  if (!input.read_line(line)) return result;
  result.count = whole_value(after_first(line, ':'), &result.count_is_number);
  result.count_line = input.line_number();
  if (!skip_lines(input, 4)) return result;

  const long long count = result.count < 0 ? 0 : result.count;
  const long long full_lines = count / 5;
  const int remainder = static_cast<int>(count - 5 * full_lines);
  const long long first = set.stored_count;
  // Past the buffer's room the lines are still read, to stay in step with
  // the block layout, but nothing is stored; such a set is never written.
  const bool fits = count <= SampleBuffer::capacity - first;
  WholeSample* const entries = set.samples.data() + first;
  SampleMisfit misfit;  // the block's first, index from its first sample

  if (fits ? !read_full_sample_lines(input, entries, full_lines, misfit) : !skip_lines(input, full_lines))
    return result;
  if (remainder > 0) {
    if (!input.read_line(line)) return result;
    SampleMisfit last;
    if (fits) parse_padded_sample_line(line, entries + 5 * full_lines, remainder, last);
    if (!misfit.found() && last.found()) misfit = {5 * full_lines + last.index, last.value};
  } else if (!input.at_end()) {
    input.read_line(line);  // the empty remainder line; absent at the very end is no loss
  }

  result.ended_early = false;
  if (!set.gathering()) set.start_line = std::move(start_line);
  set.end_line = std::move(end_line);
  set.station_text = station_text;
  set.interval = interval;
  constexpr long long most = std::numeric_limits<long long>::max();
  set.declared_total = count > most - set.declared_total ? most : set.declared_total + count;
  if (!set.first_misfit.found() && misfit.found()) set.first_misfit = {first + misfit.index, misfit.value};
  set.stored_count = fits ? first + count : SampleBuffer::capacity;
  return result;
}

}  // namespace chansplit
