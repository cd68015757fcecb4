/*
 * Classifies a short line's bytes one by one into the bit masks that line_shape judges.
 */
#include "taurus/line_shape.hpp"

namespace chansplit {

LineMasks line_masks(std::string_view line) {
  LineMasks masks;
  // Past this check i stays below 64, so the shift below is defined.
  if (line.size() >= short_line) {
    masks.others = ~std::uint64_t{0};
    return masks;
  }
  // A space sets no bit: "-12," gives minus 1, digits 6, commas 8.
  for (std::size_t i = 0; i < line.size(); ++i) {
    const std::uint64_t bit = std::uint64_t{1} << i;
    const char c = line[i];
    if (c >= '0' && c <= '9')
      masks.digits |= bit;
    else if (c == ',')
      masks.commas |= bit;
    else if (c == '-')
      masks.minus |= bit;
    else if (c != ' ')
      masks.others |= bit;
  }
  return masks;
}

}  // namespace chansplit
