// Builds Taurus text exports for tests: the block layout with its fixed line
// positions, so a test states only what it is about.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace chansplit::testing {

// Times are a time of day ("10:23:45.250"), written after the block's date,
// or a date and time ("2026-12-22_00:00:00.010"), written as they stand.
// Unless a test sets them, a block's times follow from its count and rate:
// its start is 10:23:45.250, or where the previous block of the same key in
// the export ended (its start + count x interval), and its end is the time of
// its last sample (start + (count - 1) x interval).
struct TestBlock {
  std::string key = "HHZ";
  std::vector<double> samples;
  std::string rate = "100";
  std::string start;  // empty: follows on, as above
  std::string end;    // empty: the last sample's time
  std::string count;  // the count line's value; empty for the number of samples
  std::string station = "STN01  00  ";
  std::string date = "2026-12-21";        // before the "_" of both time lines; empty for none
  std::map<int, std::string> lines;       // replaces header lines 1-29 by number
  std::vector<std::string> sample_lines;  // replaces the sample lines built from samples
};

// One block: header, lines 1-29, the full sample lines and the remainder line
// (an empty line when the count is a multiple of five).
std::string block_text(const TestBlock& block);

std::string export_text(const std::vector<TestBlock>& blocks);

// The text with CR LF line ends, as a recorder may write them.
std::string with_crlf(const std::string& text);

// The text's first `lines` lines, as an export cut off after them.
std::string first_lines(const std::string& text, int lines);

// n samples counting up from `first`.
std::vector<double> ramp(int n, double first = 1);

}  // namespace chansplit::testing
