// A block's header line: the line that holds "StnLocChn:", and the set key
// taken from what follows its first colon.
#pragma once

#include <string>
#include <string_view>

#include "io/line_reader.hpp"

namespace chansplit {

// Whether the line opens a data block: it holds "StnLocChn:" (exact case, anywhere).
bool is_block_header(std::string_view line);

// Reads lines until one holds "StnLocChn:"; false at the end of the input.
bool find_block_header(LineReader& input, std::string_view& header);

// The set key of a header value: the last three characters of its last
// blank-separated word (the channel), the whole word when it is shorter.
std::string set_key(std::string_view value);

}  // namespace chansplit
