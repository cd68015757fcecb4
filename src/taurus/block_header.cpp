/*
 * Finds the header lines that open data blocks, hands over runs of sample-like lines met between
 * blocks, and cuts the set key from a header value.
 */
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

bool find_next_block_header(LineReader& input, std::string_view& header,
                            const std::function<void(const StrayRun&)>& stray) {
  StrayRun run;
  bool in_run = false;
  // Called at a header, at a line unlike a sample and at the end of input; `in_run` keeps it from
  // reporting when no run is open.
  const auto end_run = [&] {
    if (in_run) stray(run);
    in_run = false;
  };
  while (input.read_line(header)) {
    if (is_block_header(header)) {
      end_run();
      return true;
    }
    if (!looks_like_sample_line(header)) {
      end_run();
      continue;
    }
    // The fresh value also clears `holds_cr`, which would otherwise carry over from the run
    // before.
    if (!in_run) run = {.first = input.line_number()};
    in_run = true;
    run.last = input.line_number();
    run.holds_cr = run.holds_cr || header.find('\r') != std::string_view::npos;
  }
  end_run();
  return false;
}

std::string set_key(std::string_view value) {
  while (!value.empty() && is_blank(value.back())) value.remove_suffix(1);
  std::size_t word = value.size();
  while (word > 0 && !is_blank(value[word - 1])) --word;
  // "AB XBHZ" has its last word at 3, four characters long, so 7 - 3 = 4 are dropped and "BHZ"
  // stays; "AB HZ" gives "HZ". A blank value gives an empty key, which prepare_set refuses.
  value.remove_prefix(value.size() - word > 3 ? value.size() - 3 : word);
  return std::string(value);
}

}  // namespace chansplit
