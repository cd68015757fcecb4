/*
 * Turns doubles and integers into text with std::to_chars and std::to_string. number_text lays its
 * result out itself from the digits of the scientific form; plain_number_text strips the leading
 * blank from that, and number_text_within calls it with fewer and fewer digits. append_plain_fixed
 * rounds with rounded_to before fixed_decimals converts, so a tie is settled before to_chars sees
 * the value. The functions keep no state between calls.
 */
#include "io/number_text.hpp"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

#include "io/text.hpp"

namespace chansplit {

std::string fixed_decimals(double value, int decimals) {
  // A finite double has at most 309 digits before the point.
  char text[std::numeric_limits<double>::max_exponent10 + 2 + 40];
  // The clamp bounds the length: a sign, 309 digits, the point and 30 decimals make 341
  // characters, within the 350 of the buffer.
  const auto [end, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed,
                                          decimals < 0    ? 0
                                          : decimals > 30 ? 30
                                                          : decimals);
  return error == std::errc{} ? std::string(text, end) : std::string(std::isnan(value) ? "nan" : "inf");
}

std::string number_text(double value, int significant) {
  if (value == 0) return " 0";  // also negative zero
  if (std::isnan(value)) return " nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : " inf";

  // Scientific form gives the rounded significant digits and the exponent;
  // from those the plain decimal form is laid out by hand.
  char sci[64];
  // The precision counts digits after the point, hence one less than significant. The sign is left
  // out here and put back when the layout starts.
  const auto end =
      std::to_chars(sci, sci + sizeof sci, std::fabs(value), std::chars_format::scientific, significant - 1).ptr;
  const char* e = static_cast<const char*>(std::memchr(sci, 'e', static_cast<std::size_t>(end - sci)));
  std::string digits;
  for (const char* p = sci; p < e; ++p)
    if (*p != '.') digits.push_back(*p);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  int exponent = 0;
  // from_chars accepts a minus but no plus sign, so a "+" is stepped over first.
  std::from_chars(e[1] == '+' ? e + 2 : e + 1, end, exponent);

  std::string text(1, value < 0 ? '-' : ' ');
  // 0.01 has the digits "1" and exponent -2, so point is -1 and one zero goes before the digits:
  // ".01". 600 has "6" and point 3, so two zeros follow. 12.5 has "125" and point 2, which splits
  // the digits.
  const auto point = static_cast<long>(exponent) + 1;  // digits before the point
  if (point <= 0) {
    text += '.';
    text.append(static_cast<std::size_t>(-point), '0');
    text += digits;
  } else if (static_cast<std::size_t>(point) >= digits.size()) {
    text += digits;
    text.append(static_cast<std::size_t>(point) - digits.size(), '0');
  } else {
    text.append(digits, 0, static_cast<std::size_t>(point));
    text += '.';
    text.append(digits, static_cast<std::size_t>(point));
  }
  return text;
}

std::string plain_number_text(double value) {
  std::string text = number_text(value);
  if (text.front() == ' ') text.erase(0, 1);
  return text;
}

std::optional<std::string> number_text_within(double value, int width) {
  // Each pass rounds the value afresh instead of cutting the text. A third in width 8 ends at 6
  // digits, " .333333"; 123456 in width 4 never fits, as zeros replace the dropped digits.
  for (int significant = 15; significant >= 1; --significant) {
    std::string text = number_text(value, significant);
    if (static_cast<int>(text.size()) <= width) return text;
  }
  return std::nullopt;
}

std::optional<char> control_byte(std::string_view text) {
  for (const char c : text) {
    // Where char is signed, bytes from 0x80 up are negative and would pass as below 0x20 without
    // this cast.
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && c != '\t') || byte == 0x7f) return c;
  }
  return std::nullopt;
}

double rounded_to(double value, int decimals) {
  const double scale = power_of_ten(decimals);
  return round_half_away(value * scale) / scale;
}

void append_plain_fixed(std::string& out, double value, int decimals) {
  if (!std::isfinite(value)) value = 0;
  // 0.125 to two places becomes 0.13 here, where fixed_decimals alone would give 0.12.
  value = rounded_to(value, decimals);
  if (value == 0) value = 0;  // turns -0 into 0
  // An end time of 1e300 seconds is absurd, but a line of the export can say so.
  out += fixed_decimals(value, decimals);
}

std::string plain_fixed(double value, int decimals) {
  std::string text;
  append_plain_fixed(text, value, decimals);
  return text;
}

std::string general_number_text(double value, int significant) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, significant);
  return std::string(buffer, result.ptr);
}

std::string counted(long long count, std::string_view one, std::string_view more) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : more);
}

std::string grouped_number(long long value) {
  const std::string digits = std::to_string(value < 0 ? -value : value);
  std::string grouped = value < 0 ? "-" : "";
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where the digits still to come are a multiple of three: for 12345 at i = 2,
    // with three left.
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return grouped;
}

}  // namespace chansplit
