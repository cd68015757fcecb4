// Parsing sample lines: the hot path of reading an export.
#pragma once

#include <string_view>

#include "io/line_reader.hpp"
#include "io/simd.hpp"
#include "taurus/sample_line_check.hpp"
#include "taurus/whole_sample.hpp"

namespace chansplit {

// The plain rule, values as read: fills `count` entries from one sample line.
// Each entry takes the number the working text begins with (as lenient_value
// reads it), then the working text is cut after its first comma. Without a
// further comma the last value fills the remaining entries.
void parse_sample_line(std::string_view line, double* entries, int count);

// The same rule for one to five entries (a line's share), each value stored
// rounded (WholeSample). The first value that does not fit nine positions is
// noted in misfit, its index counted from `entries`, unless misfit already
// holds one. A line not as check_sample_line wants it is added to faults (as
// line 0). Works on any line.
void store_sample_line(std::string_view line, WholeSample* entries, int count, SampleMisfit& misfit,
                       SampleLineFaults& faults);

// As store_sample_line, for a line followed by at least
// LineReader::line_padding readable bytes, the first of which is a line end
// (as LineReader provides): the fast path reads whole words past the line's
// end and masks off what is not its. A line of the recorder's usual shape
// is proven well formed there; any other goes the plain way and is checked.
// Takes the active vector path.
void parse_padded_sample_line(std::string_view line, WholeSample* entries, int count, SampleMisfit& misfit,
                              SampleLineFaults& faults);

// Reads `lines` full sample lines (five values each) into entries, as
// parse_padded_sample_line, the lines not as their block says added to
// faults (counted from the first line read); false when the input ends
// first, or when a block header line stands among them: then `header` is
// that line.
bool read_full_sample_lines(LineReader& input, WholeSample* entries, long long lines, SampleMisfit& misfit,
                            SampleLineFaults& faults, std::string_view& header);

}  // namespace chansplit
