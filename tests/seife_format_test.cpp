/*
 * Pins down, character by character, the fixed-width text that makes up an output file. Numbers
 * are first turned into fields by the sample, fixed-point and interval helpers, which refuse a
 * value too wide for its field; the description line then puts such fields at set columns. The
 * last test writes samples through an in-memory file and checks length, first line and last line.
 */
#include "output/seife_format.hpp"

#include <gtest/gtest.h>

#include <string>

#include "io/number_text.hpp"
#include "io/text.hpp"
#include "output/sample_field.hpp"
#include "support/memory_files.hpp"

namespace chansplit {
namespace {

// `sample_picture` is given a bare buffer of `sample_width` characters, so the string is built
// with an explicit length and needs no terminating null.
std::string picture(WholeSample sample) {
  char text[sample_width];
  sample_picture(sample, text);
  return std::string(text, sample_width);
}

TEST(SamplePicture, RightAlignedInNinePositionsAndAPoint) {
  const struct {
    WholeSample sample;
    const char* text;
  } cases[] = {
      {123, "      123."},       {-57, "      -57."},       {0, "        0."},         {1, "        1."},
      {-1, "       -1."},        {999999999, "999999999."}, {-99999999, "-99999999."}, {8388607, "  8388607."},
      {100000000, "100000000."}, {-10000000, "-10000000."},
  };
  for (const auto& c : cases) EXPECT_EQ(picture(c.sample), c.text) << c.sample;
}

// The limit applies after rounding: 999999999.4999999 becomes nine digits, while 999999999.5 would
// become 1000000000. A minus sign takes one position, so negative values end at eight digits.
TEST(SamplePicture, FitsUpToTheHalvesPastNinePositions) {
  for (const double value : {999999999.4999999, -99999999.4999999, 0.0, -0.0}) EXPECT_TRUE(sample_fits(value)) << value;
  for (const double wide : {999999999.5, -99999999.5, 1234567890.0, 1e300, -1e300})
    EXPECT_FALSE(sample_fits(wide)) << wide;
  EXPECT_FALSE(sample_fits(std::numeric_limits<double>::infinity()));
  EXPECT_FALSE(sample_fits(std::numeric_limits<double>::quiet_NaN()));
}

// -2.25 is an exact half and gives -2.3, while -0.0004 rounds to zero and loses its sign.
// 100000000 with one decimal needs eleven characters, so a width of 10 yields no text.
TEST(FixedField, RoundsHalfAwayFromZeroIntoItsWidth) {
  const struct {
    double value;
    int width, decimals;
    std::optional<std::string> text;
  } cases[] = {
      {623, 10, 1, "     623.0"},
      {45.25, 10, 3, "    45.250"},
      {0.0005, 10, 3, "     0.001"},
      {-0.0004, 10, 3, "     0.000"},
      {-2.25, 10, 1, "      -2.3"},
      {59.9996, 10, 3, "    60.000"},
      {99999999.9, 10, 1, "99999999.9"},
      {-9999999.9, 10, 1, "-9999999.9"},
      {100000000, 10, 1, std::nullopt},
      {-10000000, 10, 1, std::nullopt},
      {std::numeric_limits<double>::infinity(), 10, 3, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(fixed_field(c.value, c.width, c.decimals), c.text) << c.value;
}

// Columns count from 1, so column 2 replaces the b. Text running past the end is cut, and a start
// past the end changes nothing.
TEST(Overlay, KeepsTheLineLength) {
  std::string line = "abcdef";
  overlay(line, 2, "XY");
  EXPECT_EQ(line, "aXYdef");
  overlay(line, 5, "12345");
  EXPECT_EQ(line, "aXYd12");
  overlay(line, 7, "zz");
  EXPECT_EQ(line, "aXYd12");
}

TEST(DescriptionLine, ColumnsOfLineTwo) {
  // 600 samples at 100 per second, starting 10:23:45.25.
  const std::string line = description_line(number_text(600), *number_text_within(0.01, 10), *fixed_field(623, 10, 1),
                                            *fixed_field(45.25, 10, 3));
  EXPECT_EQ(line, " 600      (f10.0)              .01           623.0    45.250");
  // ASSERT stops the test here, because `substr` throws when its start lies past the end.
  ASSERT_EQ(line.size(), 60u);
  EXPECT_EQ(line.substr(10, 7), "(f10.0)");
  EXPECT_EQ(line.substr(30, 4), " .01");

  // Intervals that do not end are cut to the ten columns, never over the minutes.
  EXPECT_EQ(description_line(" 12", *number_text_within(1.0 / 120, 10), "     623.0", "    45.250"),
            " 12       (f10.0)              .00833333     623.0    45.250");
  // A blank, the point and eight digits fill the ten columns exactly.
  EXPECT_EQ(description_line(" 12", *number_text_within(1.0 / 3, 10), "     623.0", "    45.250").substr(30, 10),
            " .33333333");
}

TEST(IntervalText, AlwaysHoldsAPoint) {
  // A Fortran f10.3 takes a field without a point as thousandths: " 10" would be .010 s.
  EXPECT_EQ(interval_text(0.01), " .01");
  EXPECT_EQ(interval_text(1.0 / 120), " .00833333");
  EXPECT_EQ(interval_text(1), " 1.");
  EXPECT_EQ(interval_text(10), " 10.");
  // Eight digits with the blank and the point just fill ten characters; a ninth digit leaves no
  // room, hence no text below.
  EXPECT_EQ(interval_text(12345678), " 12345678.");
  EXPECT_EQ(interval_text(123456789), std::nullopt);
}

TEST(SampleLines, WrittenInChunksWithLineEnds) {
  testing::MemoryFileSystem fs;
  std::vector<WholeSample> samples(10000);
  // Values run from -5001 to 4998, so the first and last lines differ and a lost or repeated chunk
  // would show.
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<WholeSample>(i) - 5001;
  auto file = fs.create_output("out");
  write_sample_lines(*file, samples.data(), static_cast<long long>(samples.size()));
  file->commit();
  const std::string& text = fs.files["out"];
  const std::size_t line = sample_width + line_end.size();
  ASSERT_EQ(text.size(), samples.size() * line);
  EXPECT_EQ(text.substr(0, line), "    -5001." + std::string(line_end));
  EXPECT_EQ(text.substr(9999 * line, sample_width), "     4998.");
}

}  // namespace
}  // namespace chansplit
