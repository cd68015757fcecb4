/*
 * Splits a sample line at its commas and tests each piece against a small hand-written number
 * grammar, stopping at the first thing wrong and returning it as a fixed-size value. The message
 * text is built only when reason() is called on that value. The functions share no state, so they
 * can be called in any order.
 */
#include "taurus/sample_line_check.hpp"

#include <algorithm>
#include <cstring>

#include "io/text.hpp"

namespace chansplit {

namespace {

// A character below '0' wraps to a large unsigned value ('/' gives 255), so one comparison tests
// both ends of the range.
bool is_digit(char c) { return static_cast<unsigned char>(c - '0') < 10; }

// One value's field, the text between two commas (or the line's ends).
bool plain_number(std::string_view field) {
  std::size_t i = 0;
  const std::size_t n = field.size();
  while (i < n && is_blank(field[i])) ++i;
  if (i < n && (field[i] == '-' || field[i] == '+')) ++i;
  // Counted on both sides of the point together, so "5." and ".5" pass.
  std::size_t digits = 0;
  for (; i < n && is_digit(field[i]); ++i) ++digits;
  if (i < n && field[i] == '.') {
    ++i;
    for (; i < n && is_digit(field[i]); ++i) ++digits;
  }
  if (digits == 0) return false;  // no digit, or a lone point
  while (i < n && is_blank(field[i])) ++i;
  // Leftover text fails here, such as the "e3" of "1e3" or a second point.
  return i == n;
}

bool only_blanks(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return is_blank(c); });
}

}  // namespace

std::string LineFault::reason() const {
  const std::string values = " the " + std::to_string(needed) + (needed == 1 ? " value" : " values");
  switch (kind) {
    case Kind::too_few: return "holds " + std::to_string(found) + " of" + values + " its block needs";
    case Kind::too_many: return "holds more than" + values + " its block needs; the rest are left out";
    case Kind::not_a_number:
      return "value " + std::to_string(value) + " is not a number (`" +
             std::string(text, static_cast<std::size_t>(text_size)) + "`)";
    case Kind::unclosed: return "has no comma after its last value";
    case Kind::none: break;
  }
  return {};
}

LineFault check_sample_line(std::string_view line, int needed) {
  LineFault fault;
  fault.needed = needed;
  fault.holds_cr = std::memchr(line.data(), '\r', line.size()) != nullptr;
  // Without this early return the loop would report a blank line as value 1 not being a number,
  // instead of 0 values found.
  if (only_blanks(line)) {
    fault.kind = LineFault::Kind::too_few;
    return fault;
  }
  int values = 0;
  std::string_view rest = line;
  while (true) {
    const std::size_t comma = rest.find(',');
    const std::string_view field = rest.substr(0, comma);
    // Tested before the field is judged: with needed 2, "1,2," leaves an empty field and passes,
    // while "1,2,3" and "1,2,," are too_many.
    if (values == needed) {
      // Past the last value only one comma and blanks may follow.
      if (!only_blanks(field) || comma != std::string_view::npos) fault.kind = LineFault::Kind::too_many;
      return fault;
    }
    // Only a blank field at the very end is excused; the empty one in "1,,2" is reported as value
    // 2.
    if (comma == std::string_view::npos && values > 0 && only_blanks(field)) break;  // the comma after the last value
    ++values;
    if (!plain_number(field)) {
      // The cut keeps the copy within text, which gets no terminator when full, so text_size must
      // travel with it.
      const std::string_view shown = trim_blanks(field).substr(0, LineFault::text_room);
      fault.kind = LineFault::Kind::not_a_number;
      fault.value = values;
      fault.text_size = static_cast<int>(shown.size());
      std::memcpy(fault.text, shown.data(), shown.size());
      return fault;
    }
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  if (values < needed) {
    fault.kind = LineFault::Kind::too_few;
    fault.found = values;
  }
  return fault;
}

LineFault check_unended_sample_line(std::string_view line, int needed) {
  LineFault fault;
  fault.needed = needed;
  fault.holds_cr = std::memchr(line.data(), '\r', line.size()) != nullptr;
  const std::string_view text = trim_blanks(line);
  if (!text.empty() && text.back() != ',') fault.kind = LineFault::Kind::unclosed;
  return fault;
}

bool looks_like_sample_line(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && is_blank(line[i])) ++i;
  if (i < line.size() && (line[i] == '-' || line[i] == '+')) ++i;
  if (i < line.size() && line[i] == '.') ++i;
  return i < line.size() && is_digit(line[i]) && line.find(',', i) != std::string_view::npos;
}

}  // namespace chansplit
