#include "support/export_builder.hpp"

#include "io/text.hpp"

namespace chansplit::testing {

std::string block_text(const TestBlock& block) {
  std::string text = "StnLocChn: " + block.station + block.key + "\n";
  for (int line = 1; line <= 29; ++line) {
    if (const auto replaced = block.lines.find(line); replaced != block.lines.end()) {
      text += replaced->second + "\n";
      continue;
    }
    switch (line) {
      case 16: text += "Sample Rate (Hz): " + block.rate; break;
      case 23: text += "Start Time: 2026-12-21_" + block.start; break;
      case 24: text += "End Time: 2026-12-21_" + block.end; break;
      case 25:
        text += "Number of Samples: " +
                (block.count.empty() ? std::to_string(block.samples.size()) : block.count);
        break;
      default: text += "Header line " + std::to_string(line) + ": x";
    }
    text += "\n";
  }
  if (!block.sample_lines.empty()) {
    for (const std::string& line : block.sample_lines) text += line + "\n";
    return text;
  }
  std::size_t i = 0;
  while (i < block.samples.size()) {
    const std::size_t stop = std::min(i + 5, block.samples.size());
    for (; i < stop; ++i) {
      const std::string number = number_text(block.samples[i]);
      text += (number[0] == ' ' ? number.substr(1) : number) + ", ";
    }
    text += "\n";
  }
  if (block.samples.size() % 5 == 0) text += "\n";
  return text;
}

std::string export_text(const std::vector<TestBlock>& blocks) {
  std::string text;
  for (const TestBlock& block : blocks) text += block_text(block);
  return text;
}

std::vector<double> ramp(int n, double first) {
  std::vector<double> values;
  for (int i = 0; i < n; ++i) values.push_back(first + i);
  return values;
}

}  // namespace chansplit::testing
