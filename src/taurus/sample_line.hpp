// Parsing sample lines: the hot path of reading an export.
#pragma once

#include <string_view>

namespace chansplit {

// Fills `count` entries from one sample line: each entry takes the number the
// working text begins with (as lenient_value reads it), then the working text
// is cut after its first comma. Without a further comma the last value fills
// the remaining entries.
void parse_sample_line(std::string_view line, double* entries, int count);

}  // namespace chansplit
