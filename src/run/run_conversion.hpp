// The conversion run: asks for the export's base name, splits the export into
// channel sets, writes each as a SEIFE data file, then the control file and the
// plot list. Returns the exit status: 0 only when everything was converted.
#pragma once

#include <string>
#include <string_view>

#include "run/console.hpp"
#include "run/files.hpp"
#include "run/line_reader.hpp"

namespace chansplit {

int run_conversion(Console& console, FileSystem& files);

// Reads lines until one holds "StnLocChn:"; false at the end of the input.
bool find_block_header(LineReader& input, std::string_view& header);

// The set key of a header value: the last three characters of its last
// blank-separated word (the channel), the whole word when it is shorter.
std::string set_key(std::string_view value);

}  // namespace chansplit
