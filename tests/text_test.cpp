/*
 * Checks the helpers that cut text, read numbers from it, round them and write them back as text.
 * The tests share no state and can run in any order; several walk a table of inputs and print the
 * failing one. Values are compared exactly, without a tolerance, so a result one bit off fails.
 */
#include "io/text.hpp"
#include "io/number_text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace chansplit {
namespace {

TEST(SearchAndCut, CuttingAfterTheFirstColon) {
  // Positions count from 1, which leaves 0 free to mean not found. The colon is character 5, so
  // the cut starts at 6 and keeps the blank.
  EXPECT_EQ(search_text("Rate: 100", ":"), 5);
  EXPECT_EQ(search_text("no colon", ":"), 0);
  EXPECT_EQ(cut_text("Rate: 100", search_text("Rate: 100", ":") + 1), " 100");
  // Without a colon the cut at position 1 leaves the whole text.
  EXPECT_EQ(after_first("no colon", ':'), "no colon");
  EXPECT_EQ(after_first("ends:", ':'), "");
  EXPECT_EQ(after_first("a:b:c", ':'), "b:c");
}

// Leading blanks and tabs are skipped, then a sign, digits and one point are taken. An exponent is
// not, so "1e5" gives 1, and text with no digits gives 0.
TEST(LenientValue, ReadsTheNumberATextBeginsWith) {
  // clang-format off
  const struct {
    const char* text;
    double value;
  } cases[] = {
      {"123.5,", 123.5},    {"  \t-42", -42},     {"+7", 7},
      {".5", 0.5},          {"5.", 5},            {"-.25x", -0.25},
      {"", 0},              {"abc", 0},           {".", 0},
      {"-", 0},             {"1e5", 1},           {"12 34", 12},
      {"0012.50", 12.5},    {"8388607,", 8388607}, {"1234567890123456789", 1234567890123456789.0},
      {"0.1", 0.1},         {"12345678901234567890123", 12345678901234567890123.0},
      {"3.14159265358979323846264338327950288", 3.14159265358979323846264338327950288},
  };
  // clang-format on
  for (const auto& c : cases) EXPECT_EQ(lenient_value(c.text), c.value) << '"' << c.text << '"';
}

TEST(LenientValue, OutOfRangeNumbers) {
  // 400 nines lie beyond the largest double, about 1.8e308, and become infinity; 1e-401 lies below
  // the smallest one and becomes 0.
  EXPECT_EQ(lenient_value(std::string(400, '9')), std::numeric_limits<double>::infinity());
  EXPECT_EQ(lenient_value("-" + std::string(400, '9')), -std::numeric_limits<double>::infinity());
  EXPECT_EQ(lenient_value("0." + std::string(400, '0') + "1"), 0.0);
}

TEST(RoundHalfAway, ExactAtTheHalves) {
  // clang-format off
  const struct {
    // 0.49999999999999994 is the largest double below a half: adding 0.5 and taking the floor
    // would give 1, because the sum itself rounds up. Zeros compare equal whatever their sign.
    double value, rounded;
  } cases[] = {{0.5, 1}, {-0.5, -1}, {2.5, 3}, {-2.5, -3}, {0.49999999999999994, 0}, {-0.49999999999999994, -0},
               {1.4999999999999998, 1}, {4503599627370495.5, 4503599627370496}, {-0.4, -0}, {7, 7}};
  for (const auto& c : cases) EXPECT_EQ(round_half_away(c.value), c.rounded) << c.value;
}

// The point in "600.0" and the e in "6e2" end the number. Twenty nines do not fit a long long and
// stop at its maximum.
TEST(WholeValue, StopsAtTheFirstOtherCharacter) {
  const struct {
    const char* text;
    long long value;
  } cases[] = {
      {" 600", 600}, {"600.0", 600}, {"6e2", 6}, {"-5", -5}, {"", 0}, {"text", 0},
      {"99999999999999999999", std::numeric_limits<long long>::max()},
  };
  // clang-format on
  for (const auto& c : cases) EXPECT_EQ(whole_value(c.text), c.value) << '"' << c.text << '"';
}

TEST(FixedDecimals, AnyFiniteValueInPlainDecimals) {
  EXPECT_EQ(fixed_decimals(12.3456, 3), "12.346");
  // The sign survives rounding to zero here, unlike in plain_fixed below.
  EXPECT_EQ(fixed_decimals(-0.5, 0), "-0");
  EXPECT_EQ(fixed_decimals(7, 1), "7.0");
  // Far beyond any buffer sized for ordinary numbers: every digit, no garbage.
  const std::string huge = fixed_decimals(1e300, 3);
  // 1e300 has 301 digits before the point; the point and three decimals add 4.
  EXPECT_EQ(huge.size(), 301u + 4u);
  EXPECT_EQ(huge.substr(0, 2), "10");
  EXPECT_EQ(huge.substr(huge.size() - 4), ".000");
  // The largest double has 309 digits, and the minus sign makes 310.
  EXPECT_EQ(fixed_decimals(-1.7976931348623157e308, 0).size(), 310u);
  EXPECT_EQ(fixed_decimals(std::numeric_limits<double>::infinity(), 3), "inf");
}

TEST(PlainFixed, RoundedHalfAwayWithoutMinusZeroOrExponent) {
  // The powers of ten are exact, so a value on a half rounds away from zero
  // at every scale, as the time window's 0.0005 s does.
  for (int n = 0; n <= 22; ++n) EXPECT_EQ(fixed_decimals(power_of_ten(n), 0), "1" + std::string(n, '0'));
  // 45.2505 is 45250.5 thousandths, which goes to 45251; -0.125 is -12.5 hundredths, which goes to
  // -13.
  EXPECT_EQ(rounded_to(45.2505, 3), 45.251);
  EXPECT_EQ(rounded_to(-0.125, 2), -0.13);
  EXPECT_EQ(plain_fixed(2.5, 0), "3");
  EXPECT_EQ(plain_fixed(-0.04, 1), "0.0");  // never "-0.0"
  // Not-a-number is written as zero with the usual decimals.
  EXPECT_EQ(plain_fixed(std::numeric_limits<double>::quiet_NaN(), 2), "0.00");
  EXPECT_EQ(plain_fixed(1e300, 0).size(), 301u);
  EXPECT_EQ(general_number_text(100.0 / 3, 6), "33.3333");
  EXPECT_EQ(counted(1, "sample", "samples"), "1 sample");
  EXPECT_EQ(counted(0, "sample", "samples"), "0 samples");
}

// A blank stands where a minus sign would, and no zero precedes the point. Values keep at most 15
// significant digits, so 0.1 + 0.2 shows as .3 and 123456789012345678 ends in three zeros.
TEST(NumberText, PlainDecimalWithALeadingBlankOrSign) {
  // clang-format off
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {600, " 600"},       {0.01, " .01"},      {30.5, " 30.5"},
      {-30.5, "-30.5"},    {0, " 0"},           {-0.0, " 0"},
      {1.0 / 3, " .333333333333333"},           {2.0 / 3, " .666666666666667"},
      {0.1 + 0.2, " .3"},  {1e20, " 100000000000000000000"},
      {1.5e-7, " .00000015"}, {-0.004, "-.004"}, {1800000, " 1800000"},
      {123456789012345678.0, " 123456789012346000"},
  };
  // clang-format on
  for (const auto& c : cases) EXPECT_EQ(number_text(c.value), c.text) << c.value;
}

// The width of 10 includes the leading blank and the point, which leaves 8 decimals for a value
// below 1.
TEST(NumberText, FittingAWidth) {
  EXPECT_EQ(number_text_within(0.01, 10), " .01");
  EXPECT_EQ(number_text_within(1.0 / 120, 10), " .00833333");
  EXPECT_EQ(number_text_within(1.0 / 3, 10), " .33333333");
  EXPECT_EQ(number_text_within(0.0099999999999, 10), " .01");  // rounding carries
  // At 8 decimals 1e-9 would show as zero, and 1e10 needs 11 digits, so neither has a text that
  // fits.
  EXPECT_EQ(number_text_within(1e-9, 10), std::nullopt);
  EXPECT_EQ(number_text_within(1e10, 10), std::nullopt);
}

TEST(EscapeControlBytes, ShowsControlBytesAsHex) {
  EXPECT_EQ(escape_control_bytes("plain text, tab\tkept"), "plain text, tab\tkept");
  EXPECT_EQ(escape_control_bytes("\x1b[2J"), "\\x1b[2J");
  // The length of 7 is given because the text holds a zero byte, where a plain literal would end.
  EXPECT_EQ(escape_control_bytes(std::string("a\0b\r\n\x1f\x7f", 7)), "a\\x00b\\x0d\\x0a\\x1f\\x7f");
  // Bytes above 127 are the export's 8-bit text, not controls.
  EXPECT_EQ(escape_control_bytes(" \x80\xe9\xff~"), " \x80\xe9\xff~");
}

}  // namespace
}  // namespace chansplit
