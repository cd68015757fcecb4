#include "taurus/block_header.hpp"

#include "io/text.hpp"
#include "taurus/sample_line_check.hpp"

namespace chansplit {

bool is_block_header(std::string_view line) { return line.find("StnLocChn:") != std::string_view::npos; }

bool find_block_header(LineReader& input, std::string_view& header) {
  while (input.read_line(header))
    if (is_block_header(header)) return true;
  return false;
}

bool find_next_block_header(LineReader& input, std::string_view& header, std::vector<StrayRun>& stray) {
  stray.clear();
  bool in_run = false;
  while (input.read_line(header)) {
    if (is_block_header(header)) return true;
    if (!looks_like_sample_line(header)) {
      in_run = false;
      continue;
    }
    if (!in_run) stray.push_back({.first = input.line_number()});
    in_run = true;
    StrayRun& run = stray.back();
    run.last = input.line_number();
    run.holds_cr = run.holds_cr || header.find('\r') != std::string_view::npos;
  }
  return false;
}

std::string set_key(std::string_view value) {
  while (!value.empty() && is_blank(value.back())) value.remove_suffix(1);
  std::size_t word = value.size();
  while (word > 0 && !is_blank(value[word - 1])) --word;
  value.remove_prefix(value.size() - word > 3 ? value.size() - 3 : word);
  return std::string(value);
}

}  // namespace chansplit
