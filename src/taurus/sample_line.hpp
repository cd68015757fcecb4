// Parsing sample lines: the hot path of reading an export.
#pragma once

#include <string_view>

#include "io/line_reader.hpp"

namespace chansplit {

// Fills `count` entries from one sample line: each entry takes the number the
// working text begins with (as lenient_value reads it), then the working text
// is cut after its first comma. Without a further comma the last value fills
// the remaining entries.
void parse_sample_line(std::string_view line, double* entries, int count);

// The same for a line followed by at least LineReader::line_padding readable
// bytes, the first of which is a line end (as LineReader provides): the fast
// path reads whole words past the line's end and masks off what is not its.
void parse_padded_sample_line(std::string_view line, double* entries, int count);

// Reads `lines` full sample lines (five values each) into entries; false
// when the input ends first, or when a line is a block header: `header` then
// holds that line (unparsed, valid until the next read).
bool read_full_sample_lines(LineReader& input, double* entries, long long lines, std::string_view& header);

}  // namespace chansplit
