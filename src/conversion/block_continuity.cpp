#include "conversion/block_continuity.hpp"

#include <cmath>

#include "io/number_text.hpp"

namespace chansplit {
namespace {

constexpr double day = seconds_per_day;
constexpr double resolution = 0.001;  // of the time stamps

bool usable_rate(double rate) { return rate > 0 && std::isfinite(rate); }

// Tolerance for an interval: jitter up to half a sample and the time stamps'
// own rounding is no fault.
double tolerance(double interval) { return interval / 2 + resolution; }

// b - a in seconds: with the dates when both lines have one, else by the time
// of day alone (`dated` tells which).
double seconds_between(const StampedTime& a, const StampedTime& b, bool& dated) {
  dated = a.day && b.day;
  const double days = dated ? static_cast<double>(*b.day - *a.day) : 0;
  return days * day + b.time.seconds_of_day() - a.time.seconds_of_day();
}

// Into (-12 h, +12 h]: without dates a block just after midnight is not an
// overlap of a day.
double within_half_a_day(double seconds) {
  seconds = std::fmod(seconds, day);
  if (seconds > day / 2) seconds -= day;
  if (seconds <= -day / 2) seconds += day;
  return seconds;
}

}  // namespace

std::vector<Problem> continuity_problems(std::string_view input_name, std::string_view key, const BlockTiming* previous,
                                         long long header_line, const BlockResult& block) {
  std::vector<Problem> problems;
  const std::string set = "set " + std::string(key);
  // Where a message names the time, it is the later block's start.
  const std::string clock = clock_text(block.start_line);
  const std::string at_clock = clock.empty() ? "" : " at " + clock;
  using Kind = TimingChange::Kind;
  const auto add = [&](TimingChange change, Place place, const std::string& what) {
    std::string message = place_text(place) + what;
    change.at = clock;
    problems.push_back(
        {ProblemKind::continuity, std::move(place), std::string(key), std::move(message), std::move(change)});
  };
  // A rate that gives no interval makes the set refused; that says enough.
  if (!usable_rate(block.rate)) return problems;

  if (previous) {
    const Place lines = at(std::string(input_name), previous->header_line, header_line);
    // An earlier block without a usable rate gets this one's interval too.
    if (block.rate != previous->rate || !usable_rate(previous->rate)) {
      add({.kind = Kind::rate, .from_hz = previous->rate, .to_hz = block.rate}, lines,
          set + " changes its sampling rate from " + plain_number_text(previous->rate) + " Hz to " +
              plain_number_text(block.rate) + " Hz" + at_clock +
              "; its data file uses the interval of the set's latest block for all samples");
    } else if (block.count > 0) {
      const double interval = 1 / previous->rate;
      bool dated = false;
      double offset =
          seconds_between(previous->start, block.start, dated) - static_cast<double>(previous->count) * interval;
      if (!dated) offset = within_half_a_day(offset);
      if (std::isfinite(offset) && std::fabs(offset) > tolerance(interval)) {
        const std::string size = fixed_decimals(std::fabs(offset), 3) + " s";
        add({.kind = offset > 0 ? Kind::gap : Kind::overlap, .seconds = std::fabs(offset)}, lines,
            set + (offset > 0 ? " has a gap of " : " has an overlap of ") + size + " between its blocks" + at_clock +
                "; its data file places the later samples " + size + (offset > 0 ? " too early" : " too late"));
      }
    }
  }

  if (block.count >= 2) {
    // Recorders differ in whether the end time is that of the last sample or
    // the end of the last interval; either fits.
    const double interval = 1 / block.rate;
    bool dated = false;
    double span = seconds_between(block.start, block.end, dated);
    if (!dated && span < 0) span += day;  // no recording ends before it starts
    const double count = static_cast<double>(block.count);
    const double expected = (count - 1) * interval;
    if (std::isfinite(span) && std::fabs(span - expected) > tolerance(interval) &&
        std::fabs(span - count * interval) > tolerance(interval)) {
      add({.kind = Kind::span, .seconds = span, .expected_seconds = expected}, at(std::string(input_name), header_line),
          "the block of " + set + " states " + std::to_string(block.count) + " samples at " +
              plain_number_text(block.rate) + " Hz, but its start and end times lie " + fixed_decimals(span, 3) +
              " s apart; its count or its times are wrong, and so is its data file's time axis");
    }
  }
  return problems;
}

}  // namespace chansplit
