// Where a block's lines stand, counted from its header line (line 0): the
// rate line, the start and end lines and the count line among the 29 lines
// after it, then the sample lines. The block reader reads by it, and the
// channel set finds its values' lines by it for the messages.
#pragma once

namespace chansplit::block_layout {

inline constexpr long long rate_line = 16;
inline constexpr long long start_line = 23;
inline constexpr long long end_line = 24;
inline constexpr long long count_line = 25;
inline constexpr long long first_sample_line = 30;

static_assert(rate_line < start_line && start_line + 1 == end_line && end_line + 1 == count_line &&
              count_line < first_sample_line);

}  // namespace chansplit::block_layout
