// A block's header line: the line that holds "StnLocChn:", and the set key
// taken from what follows its first colon.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "io/line_reader.hpp"

namespace chansplit {

// Whether the line opens a data block: it holds "StnLocChn:" (exact case, anywhere).
bool is_block_header(std::string_view line);

// Reads lines until one holds "StnLocChn:"; false at the end of the input.
bool find_block_header(LineReader& input, std::string_view& header);

// Consecutive lines passed over between blocks that read as sample lines
// (looks_like_sample_line): samples that belong to no block.
struct StrayRun {
  long long first = 0;  // line numbers
  long long last = 0;
  bool holds_cr = false;  // one of its lines holds a CR
};

// As find_block_header, for the search after a block: `stray` is given each
// run of lines passed over that read as sample lines, in order, as soon as
// the run has ended, so that none is held however many there are. A line is
// looked at only when it is no header.
bool find_next_block_header(LineReader& input, std::string_view& header,
                            const std::function<void(const StrayRun&)>& stray);

// The set key of a header value: the last three characters of its last
// blank-separated word (the channel), the whole word when it is shorter.
std::string set_key(std::string_view value);

}  // namespace chansplit
