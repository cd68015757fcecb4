// Every number that becomes text goes through one of these. Which form goes
// where:
//
// | form                  | example           | where it goes                                        |
// |-----------------------|-------------------|------------------------------------------------------|
// | number_text           | " 600", " .01"    | the transcript's numbers ("600 samples read ..."),   |
// |                       |                   | the control file's twi line, the plot list's count,  |
// |                       |                   | line 2's sample count (columns 1-10)                 |
// | number_text_within    | " .33333333"      | line 2's interval (columns 31-40, interval_text)     |
// | plain_number_text     | "100", ".01"      | a number inside a sentence of a message: rates,      |
// |                       |                   | sample values, an interval                           |
// | fixed_decimals        | "0.250"           | seconds of a gap, an overlap or a block's span in    |
// |                       |                   | messages and in the picture's marks (3 decimals)     |
// | fixed_field           | "     623.0"      | line 2's start minutes and seconds (columns 41-60);  |
// |   (output/seife_format)                   | the SEIFE column rule, scaled by power_of_ten        |
// | plain_fixed,          | "12.5", "0"       | the picture's coordinates, clock and date labels:    |
// |   append_plain_fixed  |                   | rounded, never "-0", never an exponent               |
// | general_number_text   | "33.3333"         | the picture's rate label (6 significant digits)      |
// | std::to_string        | "12"              | line numbers, counts and limits in messages          |
// | counted               | "1 sample"        | a count with its noun, in messages and the picture's |
// |                       |                   | warnings                                             |
// | grouped_number        | "12,345"          | the batch's summary and its count of held messages   |
//
// The picture's clock, date and minute texts ("10:23:45.25", "2026-12-21",
// "623 min 45.25 s") are laid out in output/quick_look.cpp from plain_fixed.
// Rounding is half away from zero everywhere (round_half_away, io/text.hpp).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace chansplit {

// 10^n for 0 <= n <= 22, exactly: each of these powers is a double, and so
// is every product on the way to it.
constexpr double power_of_ten(int n) {
  double power = 1;
  for (int i = 0; i < n; ++i) power *= 10;
  return power;
}

// The value rounded half away from zero to `decimals` places (0 to 22).
double rounded_to(double value, int decimals);

// The value in plain decimals with exactly `decimals` digits after the point
// (as printf's %.*f, without the locale), for any finite value however large;
// "nan" or "inf" otherwise.
std::string fixed_decimals(double value, int decimals);

// fixed_decimals of the value rounded half away from zero, with no "-0" and
// a value that is no finite number shown as 0: for text that must always
// parse as a number.
void append_plain_fixed(std::string& out, double value, int decimals);
std::string plain_fixed(double value, int decimals);

// Default text form of a number: a blank or a minus sign, then plain decimal
// with at most `significant` significant digits, no trailing zeros, no
// exponent and no 0 before the point (0.01 gives " .01", 600 gives " 600").
std::string number_text(double value, int significant = 15);

// number_text without the blank in front of a number that is not negative,
// for a number inside a sentence ("rate 100 Hz").
std::string plain_number_text(double value);

// number_text with as many significant digits as fit in `width` characters,
// or nothing when not even one digit fits.
std::optional<std::string> number_text_within(double value, int width);

// The shortest of plain decimal and exponent form with `significant` digits
// at most, as printf's %g ("33.3333", "1e+06").
std::string general_number_text(double value, int significant);

// "1 sample", "12 samples": the count and the noun that fits it.
std::string counted(long long count, std::string_view one, std::string_view more);

// 12345 as "12,345".
std::string grouped_number(long long value);

}  // namespace chansplit
