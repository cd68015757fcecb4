// Builds Taurus text exports for tests: the block layout with its fixed line
// positions, so a test states only what it is about.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace chansplit::testing {

struct TestBlock {
  std::string key = "HHZ";
  std::vector<double> samples;
  std::string rate = "100";
  std::string start = "10:23:45.250";
  std::string end = "10:23:45.360";
  std::string count;  // the count line's value; empty for the number of samples
  std::string station = "STN01  00  ";
  std::map<int, std::string> lines;        // replaces header lines 1-29 by number
  std::vector<std::string> sample_lines;   // replaces the sample lines built from samples
};

// One block: header, lines 1-29, the full sample lines and the remainder line
// (an empty line when the count is a multiple of five).
std::string block_text(const TestBlock& block);

std::string export_text(const std::vector<TestBlock>& blocks);

// n samples counting up from `first`.
std::vector<double> ramp(int n, double first = 1);

}  // namespace chansplit::testing
