// The shape test that decides when a fast path may store a line, on lines
// made by hand. It is scalar and built in every build, the plain one too.
#include "taurus/line_shape.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "taurus/sample_line.hpp"
#include "taurus/sample_line_check.hpp"

namespace chansplit {
namespace {

// The bits of the given byte positions.
std::uint64_t at(std::initializer_list<int> positions) {
  std::uint64_t bits = 0;
  for (const int i : positions) bits |= std::uint64_t{1} << i;
  return bits;
}

TEST(LineShape, EachByteIsADigitACommaAMinusSignABlankOrOther) {
  const LineMasks masks = line_masks("-1, 2x\t+.");
  EXPECT_EQ(masks.digits, at({1, 4}));
  EXPECT_EQ(masks.commas, at({2}));
  EXPECT_EQ(masks.minus, at({0}));
  EXPECT_EQ(masks.others, at({5, 6, 7, 8}));
}

// The values a line of the usual shape holds, read off its digit runs; the
// line is padded as the line reader pads it, since the runs are read in words.
std::vector<WholeSample> stored(const std::string& line, std::uint64_t starts) {
  const std::string padded = line + std::string(64, '\n');
  std::vector<WholeSample> values(5);
  store_runs(padded.data(), line_masks(line), starts, values.data(), 5);
  return values;
}

TEST(LineShape, TheRecordersLinesHaveIt) {
  const struct {
    std::string line;
    std::uint64_t starts;
    std::vector<WholeSample> values;
  } cases[] = {
      {"1,2,3,4,5,", at({0, 2, 4, 6, 8}), {1, 2, 3, 4, 5}},
      {"  -669,  -1008,   23,     0,  12345678,", at({3, 10, 18, 26, 30}), {-669, -1008, 23, 0, 12345678}},
      {"12345678,-87654321,0,-0,9", at({0, 10, 19, 22, 24}), {12345678, -87654321, 0, 0, 9}},
      {" 1 , 2 , 3 , 4 , 5 ,   ", at({1, 5, 9, 13, 17}), {1, 2, 3, 4, 5}},
      {"00000007,1,2,3,4,", at({0, 9, 11, 13, 15}), {7, 1, 2, 3, 4}},
  };
  for (const auto& c : cases) {
    const LineShape shape = line_shape(line_masks(c.line));
    EXPECT_TRUE(shape.usual) << c.line;
    EXPECT_EQ(shape.starts, c.starts) << c.line;
    EXPECT_EQ(stored(c.line, shape.starts), c.values) << c.line;
  }
}

// One 64-bit mask covers a line shorter than short_line; a longer one is
// never the fast paths', whatever its shape.
TEST(LineShape, OnlyALineThatOneMaskCoversHasIt) {
  const std::string usual = "  -669,  -1008,   23,     0,  12345678,";
  const std::string longest = usual + std::string(short_line - 1 - usual.size(), ' ');
  EXPECT_TRUE(line_shape(line_masks(longest)).usual);
  EXPECT_FALSE(line_shape(line_masks(longest + ' ')).usual);
  EXPECT_FALSE(line_shape(line_masks(longest + "                  ")).usual);
}

// Each line here is one the plain rule must read (and check): a fast path
// that took it would store values the line does not hold as written, or
// hide a fault.
TEST(LineShape, AnyOtherLineGoesThePlainWay) {
  for (const char* line : {
           "",                     // no value at all
           "1,2,3,4",              // four values
           "1,2,3,4,",             // four values and a comma
           "1,2,3,4,,5",           // an empty field before the fifth
           ",1,2,3,4,5",           // an empty first field
           "1,2,,3,4,5",           // an empty field among them
           "1 2,3,4,5,6",          // two numbers in one field
           "1,2,3,4,5 6",          // two in the fifth
           "1,2,3,4,5,6",          // six values
           "1,2,3,4,347,   999,",  // a sixth after the fifth's comma
           "1,2,3,4,5,,",          // a second comma after the fifth
           "1,2,3,4,5,,,",         // and more
           "1,2,3,4,5-",           // a sign after a value
           "1,2,3,4,-",            // a sign without digits
           "1-,2,3,4,5",           // a sign before a comma
           "--1,2,3,4,5",          // two signs
           "-+1,2,3,4,5",          // a plus sign
           "+1,2,3,4,5",           // a plus sign alone (a plain number, but not the recorder's)
           "1,2,3,4,123456789",    // nine digits
           "123456789,1,2,3,4",    // nine digits first
           "1.5,2,3,4,5",          // a fraction
           "1,2,3,4,1e3",          // an exponent
           "1,2,3,4\t,\t5",        // tabs
           "1,2,3,4,5\r",          // a CR left in the line
           "1,2,3,4,5\x80",        // a byte that is no character here
           "a,b,c,d,e,",           // text
       })
    EXPECT_FALSE(line_shape(line_masks(line)).usual) << line;
}

// What makes a fast path right: a line line_shape lets through is one the
// plain check passes, and its digit runs are the values the plain rule reads.
// Tried on every line one byte away from the recorder's (a byte replaced,
// put in or taken out), so that each rule of the shape meets the bytes that
// would break it.
TEST(LineShape, ALineItLetsThroughIsOneThePlainRuleReadsTheSame) {
  const std::string bytes = " ,-09+.\tx";
  int usual = 0;
  for (const std::string recorders : {"  -669,  -1008,   23,     0,  12345678,", "1,2,3,4,5", "-1,-2,-3,-4,-5, "}) {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i <= recorders.size(); ++i) {
      if (i < recorders.size()) lines.push_back(recorders.substr(0, i) + recorders.substr(i + 1));
      for (const char c : bytes) {
        lines.push_back(recorders.substr(0, i) + c + recorders.substr(i));
        if (i < recorders.size()) lines.push_back(recorders.substr(0, i) + c + recorders.substr(i + 1));
      }
    }
    for (const std::string& line : lines) {
      const LineShape shape = line_shape(line_masks(line));
      if (!shape.usual) continue;
      ++usual;
      EXPECT_FALSE(check_sample_line(line, 5).found_fault()) << line;
      double values[5];
      parse_sample_line(line, values, 5);
      std::vector<WholeSample> plain;
      for (const double value : values) plain.push_back(static_cast<WholeSample>(value));
      EXPECT_EQ(stored(line, shape.starts), plain) << line;
    }
  }
  EXPECT_GT(usual, 100);  // the lines that stay usual (a blank put in, a digit replaced) were tried
}

}  // namespace
}  // namespace chansplit
