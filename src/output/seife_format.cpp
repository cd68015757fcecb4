/*
 * Builds the fixed-width texts of a header line: the two number formatters return nothing rather
 * than overrun their width, and the line is assembled by appending fields to a template, then
 * overwriting in place.
 */
#include "output/seife_format.hpp"

#include <algorithm>
#include <cmath>

#include "io/number_text.hpp"
#include "io/text.hpp"

namespace chansplit {

std::optional<std::string> fixed_field(double value, int width, int decimals) {
  const double scaled = round_half_away(value * power_of_ten(decimals));
  // Written as a negated test so that NaN fails too; the limit keeps the cast to long long in
  // range.
  if (!(std::fabs(scaled) < 1e18)) return std::nullopt;
  const auto whole = static_cast<long long>(scaled);
  const auto magnitude = static_cast<unsigned long long>(whole < 0 ? -whole : whole);
  std::string digits = std::to_string(magnitude);
  // Zeros ensure a digit before the point: 0.005 with 3 decimals goes from "5" to "0005", then
  // "0.005".
  if (digits.size() <= static_cast<std::size_t>(decimals))
    digits.insert(0, static_cast<std::size_t>(decimals) + 1 - digits.size(), '0');
  if (decimals > 0) digits.insert(digits.size() - static_cast<std::size_t>(decimals), 1, '.');
  if (whole < 0) digits.insert(0, 1, '-');  // a value that rounds to zero shows no sign
  if (digits.size() > static_cast<std::size_t>(width)) return std::nullopt;
  return std::string(static_cast<std::size_t>(width) - digits.size(), ' ') + digits;
}

std::optional<std::string> interval_text(double interval) {
  std::optional<std::string> text = number_text_within(interval, 10);
  if (text && text->find('.') == std::string::npos) {
    // Ten characters already fill the field, leaving no room for the point.
    if (text->size() >= 10) return std::nullopt;
    *text += '.';
  }
  return text;
}

void overlay(std::string& line, int column, std::string_view text) {
  const auto from = static_cast<std::size_t>(column - 1);
  // A start past the end changes nothing; longer text is cut there.
  if (from >= line.size()) return;
  const std::size_t length = std::min(text.size(), line.size() - from);
  line.replace(from, length, text.substr(0, length));
}

std::string description_line(std::string_view count_text, std::string_view interval_text,
                             std::string_view minutes_field, std::string_view seconds_field) {
  // Forty characters, so the minutes start at column 41; the seconds start at 51 only if
  // minutes_field is ten wide.
  std::string line = "          (f10.0)                       ";
  line += minutes_field;
  line += seconds_field;
  overlay(line, 1, count_text);
  overlay(line, 31, interval_text);
  return line;
}

}  // namespace chansplit
