/*
 * Builds the text of an export from test blocks: a header line, 29 numbered lines, then the
 * samples. Everything ends in one routine that writes a block from its start stamp, found first
 * from the block's own start text, from the end of the block before it, or from a fixed default.
 * Exporting several blocks carries that stamp from each block to the next while the key stays the
 * same. Texts a test sets itself go in as given, so broken exports can be built too.
 */
#include "support/export_builder.hpp"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "io/number_text.hpp"
#include "io/text.hpp"

namespace chansplit::testing {
namespace {

// A time line's value: a date (may be empty) and the seconds of that day.
struct Stamp {
  std::string date;
  double seconds = 0;
};

// A value without `_` takes the given date. Missing fields count as 0, since strtod then leaves
// `text` where it is: "10:30" gives 36000 + 1800 = 37800 seconds.
Stamp parse_stamp(const std::string& value, const std::string& date) {
  const std::size_t mark = value.find('_');
  Stamp stamp{mark == std::string::npos ? date : value.substr(0, mark), 0};
  char* text = const_cast<char*>(value.c_str()) + (mark == std::string::npos ? 0 : mark + 1);
  for (const double unit : {3600, 60, 1}) {
    stamp.seconds += unit * std::strtod(text, &text);
    if (*text == ':') ++text;
  }
  return stamp;
}

// The date `days` later, when it is one of the form YYYY-MM-DD.
std::string shifted_date(const std::string& date, long long days) {
  int y = 0;
  unsigned m = 0, d = 0;
  if (days == 0 || std::sscanf(date.c_str(), "%d-%u-%u", &y, &m, &d) != 3) return date;
  using namespace std::chrono;
  const year_month_day shifted{sys_days(year_month_day{year{y}, month{m}, day{d}}) + std::chrono::days{days}};
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(shifted.year()),
                static_cast<unsigned>(shifted.month()), static_cast<unsigned>(shifted.day()));
  return text;
}

// The stamp `seconds` later, to the millisecond, moving on to a later date.
// Absurd times (tests of broken counts and times) stay where they are.
Stamp later(const Stamp& stamp, double seconds) {
  // The negated comparison also catches NaN, and the bound keeps the milliseconds well within a
  // long long.
  if (!(std::fabs(stamp.seconds + seconds) < 1e9)) return stamp;
  const auto ms = std::llround((stamp.seconds + seconds) * 1000);
  const long long day_ms = 86'400'000;
  // Rounds down for times before midnight too: -1 ms gives day -1 and leaves 86,399,999 ms, which
  // is 23:59:59.999 of the day before.
  const long long days = ms >= 0 ? ms / day_ms : -((-ms + day_ms - 1) / day_ms);
  return {shifted_date(stamp.date, days), static_cast<double>(ms - days * day_ms) / 1000};
}

std::string stamp_text(const Stamp& stamp) {
  const auto ms = std::llround(stamp.seconds * 1000);
  char text[32];
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld.%03lld", ms / 3'600'000, ms / 60'000 % 60, ms / 1000 % 60,
                ms % 1000);
  return stamp.date + "_" + text;
}

// The count as its leading digits read, so "12 samples" gives 12, "1e3" gives 1 and "0x4B0" gives
// 0. It sets only the times; the samples written don't depend on it.
long long sample_count(const TestBlock& block) {
  if (block.count.empty()) return static_cast<long long>(block.samples.size());
  const long long count = std::strtoll(block.count.c_str(), nullptr, 10);
  return count > 0 ? count : 0;
}

// The interval, when the rate line gives a usable one.
std::optional<double> interval_of(const TestBlock& block) {
  const double rate = std::strtod(block.rate.c_str(), nullptr);
  if (!(rate > 0) || !std::isfinite(rate)) return std::nullopt;
  return 1 / rate;
}

Stamp start_of(const TestBlock& block, const std::optional<Stamp>& follows) {
  if (!block.start.empty()) return parse_stamp(block.start, block.date);
  return follows ? *follows : Stamp{block.date, 10 * 3600 + 23 * 60 + 45.25};
}

// Where the block ends, as the next block of its key would start.
Stamp next_start(const TestBlock& block, const Stamp& start) {
  const auto interval = interval_of(block);
  // A whole count of intervals, one more than the End Time is from the start: 12 samples at 100 Hz
  // end 0.11 s after the start, and the next block starts at 0.12 s.
  return interval ? later(start, static_cast<double>(sample_count(block)) * *interval) : start;
}

std::string time_line(const std::string& value, const TestBlock& block) {
  return value.find('_') == std::string::npos ? block.date + "_" + value : value;
}

std::string text_of(const TestBlock& block, const Stamp& start) {
  const auto interval = interval_of(block);
  const long long count = sample_count(block);
  const bool countable = std::fabs(start.seconds) < 1e9;
  const std::string end =
      !block.end.empty() ? time_line(block.end, block)
      : !countable
          ? time_line(block.start, block)  // absurd; ends where it starts
          : stamp_text(interval && count > 0 ? later(start, static_cast<double>(count - 1) * *interval) : start);
  std::string text = "StnLocChn: " + block.station + block.key + "\n";
  for (int line = 1; line <= 29; ++line) {
    if (const auto replaced = block.lines.find(line); replaced != block.lines.end()) {
      text += replaced->second + "\n";
      continue;
    }
    switch (line) {
      case 16: text += "Sample Rate (Hz): " + block.rate; break;
      case 23:
        text += "Start Time: " + (block.start.empty() ? stamp_text(start) : time_line(block.start, block));
        break;
      case 24: text += "End Time: " + end; break;
      case 25:
        text += "Number of Samples: " + (block.count.empty() ? std::to_string(block.samples.size()) : block.count);
        break;
      default: text += "Header line " + std::to_string(line) + ": x";
    }
    text += "\n";
  }
  // Given lines replace the samples entirely, and no closing empty line is added: a test with a
  // count of 10 must pass that one itself.
  if (!block.sample_lines.empty()) {
    for (const std::string& line : block.sample_lines) text += line + "\n";
    return text;
  }
  std::size_t i = 0;
  while (i < block.samples.size()) {
    const std::size_t stop = std::min(i + 5, block.samples.size());
    for (; i < stop; ++i) {
      text += plain_number_text(block.samples[i]) + ", ";
    }
    text += "\n";
  }
  // A block always has a remainder line, empty when the samples fill their lines of five: 10
  // samples give two full lines and an empty one, 0 samples just the empty one.
  if (block.samples.size() % 5 == 0) text += "\n";
  return text;
}

}  // namespace

std::string block_text(const TestBlock& block) { return text_of(block, start_of(block, std::nullopt)); }

std::string export_text(const std::vector<TestBlock>& blocks) {
  std::string text;
  const TestBlock* previous = nullptr;
  std::optional<Stamp> follows;
  for (const TestBlock& block : blocks) {
    // Only neighbouring blocks of one key run on in time; a key that returns after another starts
    // at the default again.
    if (!previous || previous->key != block.key) follows.reset();
    const Stamp start = start_of(block, follows);
    text += text_of(block, start);
    follows = next_start(block, start);
    previous = &block;
  }
  return text;
}

std::vector<double> ramp(int n, double first) {
  std::vector<double> values;
  for (int i = 0; i < n; ++i) values.push_back(first + i);
  return values;
}

// The text must hold at least `lines` line ends: past the last one, npos + 1 wraps to 0 and the
// search starts over.
std::string first_lines(const std::string& text, int lines) {
  std::size_t end = 0;
  for (int line = 0; line < lines; ++line) end = text.find('\n', end) + 1;
  return text.substr(0, end);
}

std::string with_crlf(const std::string& text) {
  std::string crlf;
  for (const char c : text) {
    // A line end that already has its CR is left alone, so converting twice changes nothing.
    if (c == '\n' && (crlf.empty() || crlf.back() != '\r')) crlf += '\r';
    crlf += c;
  }
  return crlf;
}

}  // namespace chansplit::testing
