// The fast sample parser and writer against the plain rules, written here as
// directly as they read: strtod over the number's extent for a value, a
// spelt-out rounding for the stored whole number, and printf for a field.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "io/forced_path.hpp"
#include "io/line_reader.hpp"
#include "io/simd.hpp"
#include "output/sample_field.hpp"
#include "support/memory_files.hpp"
#include "taurus/sample_line.hpp"
#include "taurus/sample_line_check.hpp"

namespace chansplit {
namespace {

// The number a text begins with: blanks, a sign, digits, a point and digits.
double plain_value(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  const bool negative = i < text.size() && text[i] == '-';
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  std::string number;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) number += text[i++];
  if (i < text.size() && text[i] == '.') {
    number += text[i++];
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) number += text[i++];
  }
  const double magnitude =
      number.find_first_of("0123456789") == std::string::npos ? 0 : std::strtod(number.c_str(), nullptr);
  return negative ? -magnitude : magnitude;
}

// Entry k takes the working text's value; the working text is then cut after
// its first comma, if it has one.
std::vector<double> plain_line(std::string_view line, int count) {
  std::vector<double> entries;
  for (int k = 0; k < count; ++k) {
    entries.push_back(plain_value(line));
    if (const auto comma = line.find(','); comma != std::string_view::npos) line.remove_prefix(comma + 1);
  }
  return entries;
}

// clang-format off
const char* const tricky_values[] = {
    "0.5", "-0.5", "2.5", "-0.4", "0.49999999999999994", "-0", "0", "-", "+", "", ".", ".5", "-.5", "5.", "+7",
    "1234567", "12345678", "123456789", "999999999.4999999", "-99999999.4999999", "999999999.5",
    "1.2345678901234567", "0.00000000000000001234567890123456789", "12345678901234567890123456789",
    "9007199254740993", "00000000000012", "1e5", "12 34", "\t-8388608", "8388607x", ("\xff" "1"), "1\xff",
};
// clang-format on

// The value as the store keeps it: rounded half away from zero, spelt out
// (not every C library's llround gets 0.49999999999999994 right; MinGW's
// gives 1), and saturated when it does not fit nine positions.
WholeSample plain_whole(double value) {
  double whole = std::trunc(value);
  if (std::fabs(value - whole) >= 0.5) whole += std::copysign(1.0, value);
  if (whole > 999999999 || whole < -99999999) return value > 0 ? INT32_MAX : INT32_MIN;
  return static_cast<WholeSample>(whole);
}

// Each path the build has, forced; one the processor cannot run is skipped.
class FastPath : public ::testing::TestWithParam<VectorPath> {
 protected:
  void SetUp() override {
    if (!can_run(GetParam())) GTEST_SKIP() << "this build or processor has no " << name(GetParam()) << " path";
    forced_.emplace(GetParam());
  }
  void TearDown() override { forced_.reset(); }
  std::optional<ForcedPath> forced_;

 public:
  static const char* name(VectorPath path) {
    return path == VectorPath::plain ? "plain" : path == VectorPath::sse2 ? "SSE2" : "AVX2";
  }
};

INSTANTIATE_TEST_SUITE_P(Paths, FastPath, ::testing::Values(VectorPath::plain, VectorPath::sse2, VectorPath::avx2),
                         [](const ::testing::TestParamInfo<VectorPath>& info) { return FastPath::name(info.param); });

TEST(FastPathChoice, TheWidestPathThatRunsIsTaken) {
  const VectorPath widest = active_path();
  EXPECT_EQ(widest, runnable_paths().back());
  EXPECT_TRUE(can_run(widest));
  EXPECT_TRUE(can_run(VectorPath::plain));
  if (can_run(VectorPath::avx2))
    EXPECT_EQ(widest, VectorPath::avx2);
  else if (can_run(VectorPath::sse2))
    EXPECT_EQ(widest, VectorPath::sse2);
  else
    EXPECT_EQ(widest, VectorPath::plain);
#if defined(CHANSPLIT_PLAIN)
  EXPECT_EQ(widest, VectorPath::plain);  // the plain build turns the run-time paths off too
#endif
}

TEST_P(FastPath, ParsesAsThePlainRulesRead) {
  std::vector<std::string> lines;
  for (const std::string value : tricky_values) {
    lines.push_back(value);                                                 // alone
    lines.push_back(value + ",");                                           // with its comma
    lines.push_back("1, " + value + ", 3, " + value + ",5,");               // among others
    lines.push_back("  " + value + " ,\t" + value);                         // blanks around
    lines.push_back(value + ", 2");                                         // fewer than five
    lines.push_back(std::string(70, ' ') + value + ", 4, 5, 6, 7,");        // a long line
    lines.push_back("1, 2, 3, 4, " + std::string(40, ' ') + value + "  ");  // the value near 64 bytes
  }
  // Near misses of the recorder's shape, which the whole-line check must tell apart.
  for (const char* line : {"1,2,3,4,,5",
                           ",1,2,3,4,5",
                           "1,2,3,4,5-",
                           "1,2,3,4,-",
                           "1 2,3,4,5,6",
                           "1,2,3,4,5 6",
                           "--1,2,3,4,5",
                           "-+1,2,3,4,5",
                           "1,2,3,4,12345678",
                           "1,2,3,4,123456789",
                           "1,2,3,4",
                           "-12345678,-1,+2,-0,99999999,",
                           "1,2,3,4\t,\t5",
                           "1,2,3,-,4,5",
                           "1,2,3,4,5,6,7,8",
                           "1,2,,3,4,5",
                           "1,2,3,4,5,,",
                           "1-,2,3,4,5",
                           "1,2,3,4 -5,6",
                           " 1 , 2 , 3 , 4 , 5 ",
                           "1,2,3,4\r,5",
                           "1,2,3,4,5\x80",
                           "12345678,12345678,12345678,12345678,12345678,1"})
    lines.push_back(line);
  // Read back through the line reader, which gives the padding the fast path
  // relies on, with both line ends and a last line without one.
  for (const char* end : {"\n", "\r\n"}) {
    std::string text;
    for (const auto& line : lines) text += line + end;
    text += lines.back();
    testing::MemoryFileSystem fs;
    fs.files["in"] = text;
    auto source = fs.open_input("in");
    LineReader reader(*source, 256);
    std::string_view line;
    for (std::size_t i = 0; reader.read_line(line); ++i) {
      const std::string& expected_line = i < lines.size() ? lines[i] : lines.back();
      ASSERT_EQ(line, expected_line);
      for (const int count : {5, 3, 1}) {
        std::vector<double> values(static_cast<std::size_t>(count));
        std::vector<WholeSample> fast(static_cast<std::size_t>(count)), safe(static_cast<std::size_t>(count));
        SampleMisfit fast_misfit, safe_misfit;
        SampleLineFaults fast_faults, safe_faults;
        parse_padded_sample_line(line, fast.data(), count, fast_misfit, fast_faults);
        store_sample_line(line, safe.data(), count, safe_misfit, safe_faults);
        parse_sample_line(line, values.data(), count);
        const std::vector<double> plain = plain_line(line, count);
        long long misfit = -1;
        for (int k = 0; k < count; ++k) {
          SCOPED_TRACE("line \"" + expected_line + "\", entry " + std::to_string(k));
          EXPECT_EQ(values[k], plain[k]);
          EXPECT_EQ(std::signbit(values[k]), std::signbit(plain[k]));
          EXPECT_EQ(fast[k], plain_whole(plain[k]));
          EXPECT_EQ(safe[k], plain_whole(plain[k]));
          if (misfit < 0 && !(plain[k] < 999999999.5 && plain[k] > -99999999.5)) misfit = k;
        }
        EXPECT_EQ(fast_misfit.index, misfit) << expected_line;
        EXPECT_EQ(safe_misfit.index, misfit) << expected_line;
        // Every path says a line is not as its block says exactly when the plain check does.
        const LineFault fault = check_sample_line(line, count);
        EXPECT_EQ(fast_faults.lines, fault.found_fault() ? 1 : 0) << expected_line;
        EXPECT_EQ(safe_faults.lines, fault.found_fault() ? 1 : 0) << expected_line;
        EXPECT_EQ(fast_faults.first.reason(), fault.reason()) << expected_line;
        if (misfit >= 0) {
          EXPECT_EQ(fast_misfit.value, plain[static_cast<std::size_t>(misfit)]);
          EXPECT_EQ(safe_misfit.value, plain[static_cast<std::size_t>(misfit)]);
        }
      }
    }
  }
}

TEST_P(FastPath, ReadsBlocksOfLinesAsThePlainRulesRead) {
  // Lines of the recorder's shape with every width and sign, now and then
  // one of another shape, and one misfit far in.
  std::mt19937_64 random(11);
  std::uniform_int_distribution<int> width(1, 9), pick(0, 99);
  std::vector<std::string> lines;
  for (int i = 0; i < 3000; ++i) {
    std::string line;
    for (int k = 0; k < 5; ++k) {
      std::string value = pick(random) < 30 ? "-" : pick(random) < 3 ? "+" : "";
      // Nine digits fit only without a minus sign.
      int digits = width(random);
      if (value == "-" && digits == 9) digits = 8;
      for (; digits > 0; --digits) value += static_cast<char>('0' + pick(random) % 10);
      line += (pick(random) < 5 ? " " : "") + value + (k < 4 ? ", " : ",");
    }
    const int odd = pick(random);
    if (odd == 0) line += " 7";
    if (odd == 1) line = "12.5" + line;
    if (odd == 2) line = line.substr(0, line.size() / 2);
    if (odd == 3) line += std::string(30, ' ');
    if (i == 2000) line = "1, 2, 3, 1234567890, 5,";
    lines.push_back(line);
  }
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  testing::MemoryFileSystem fs;
  fs.files["in"] = text;
  auto source = fs.open_input("in");
  LineReader reader(*source, 4096);
  std::vector<WholeSample> stored(5 * lines.size());
  SampleMisfit misfit;
  SampleLineFaults faults;
  std::string_view header;
  ASSERT_TRUE(
      read_full_sample_lines(reader, stored.data(), static_cast<long long>(lines.size()), misfit, faults, header));
  EXPECT_EQ(header, "");
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::vector<double> plain = plain_line(lines[i], 5);
    for (std::size_t k = 0; k < 5; ++k) ASSERT_EQ(stored[5 * i + k], plain_whole(plain[k])) << lines[i] << " " << k;
  }
  EXPECT_EQ(misfit.index, 5 * 2000 + 3);
  EXPECT_EQ(misfit.value, 1234567890);
  // The input ends before the lines asked for.
  SampleMisfit none;
  EXPECT_FALSE(read_full_sample_lines(reader, stored.data(), 1, none, faults, header));
  EXPECT_EQ(header, "");
}

// Lines that each rule of the strict shape must catch, many of them one byte
// away from the recorder's usual shape that the fast paths prove; and lines
// of that shape and near it that hold five plain numbers.
TEST_P(FastPath, NoPathLetsALineNotAsItsBlockSaysThrough) {
  const struct {
    std::string line;
    std::string reason;  // empty: the line holds five plain numbers
  } cases[] = {
      {"1, 2, 3, 4, 347,   999,", "holds more than the 5 values its block needs; the rest are left out"},
      {"1, 2, 3, 4, 347 999", "value 5 is not a number (`347 999`)"},
      {"1, 2, 3, 4, 347,,,", "holds more than the 5 values its block needs; the rest are left out"},
      {"1, 2, 3, 4, 347,,", "holds more than the 5 values its block needs; the rest are left out"},
      {"1, 2, 3, 4, 5, -6", "holds more than the 5 values its block needs; the rest are left out"},
      {"1, 2, 3, 4, 5 -6", "value 5 is not a number (`5 -6`)"},
      {"1, 2, 3, 4, 5,6,7,8", "holds more than the 5 values its block needs; the rest are left out"},
      {"1, 2, 3, 4, 5, x", "holds more than the 5 values its block needs; the rest are left out"},
      {"  -669,  -1008,", "holds 2 of the 5 values its block needs"},
      {"1,2", "holds 2 of the 5 values its block needs"},
      {"1,2,3,4", "holds 4 of the 5 values its block needs"},
      {"1,2,3,4,", "holds 4 of the 5 values its block needs"},
      {"", "holds 0 of the 5 values its block needs"},
      {" \t ", "holds 0 of the 5 values its block needs"},
      {"1,,3,4,5", "value 2 is not a number (``)"},
      {",1,2,3,4,5", "value 1 is not a number (``)"},
      {"a,b,c,d,e,", "value 1 is not a number (`a`)"},
      {"1e3, 2, 3, 4, 5,", "value 1 is not a number (`1e3`)"},
      {"1, 2, 3, 4, 0x4B0,", "value 5 is not a number (`0x4B0`)"},
      {"1, 2, 3, 4, 5-", "value 5 is not a number (`5-`)"},
      {"1, 2, 3, 4, -", "value 5 is not a number (`-`)"},
      {"1, 2, 3, 4, .", "value 5 is not a number (`.`)"},
      {"--1, 2, 3, 4, 5,", "value 1 is not a number (`--1`)"},
      {"1 2, 3, 4, 5, 6,", "value 1 is not a number (`1 2`)"},
      // A CR right before the LF is the line end's; any other stays in the line.
      {"1, 2, 3, 4, 5\r ", "value 5 is not a number (`5\r`)"},
      {"1, 2, 3, 4, 5,\r ", "holds more than the 5 values its block needs; the rest are left out"},
      {"1, 2, 3,\r4, 5,", "value 4 is not a number (`\r4`)"},
      {"1, 2, 3, 4, 5\x80,", "value 5 is not a number (`5\x80`)"},
      {"1, 2, 3, 4, 123456789012,", ""},  // too wide for the data file, which the set's refusal says
      {"1, 2, 3, 4, " + std::string(60, '7') + "x,",
       "value 5 is not a number (`" + std::string(40, '7') + "`)"},  // cut to 40 bytes
      {"   300,    815,   1331,   1595,    347,", ""},
      {"   300,    815,   1331,   1595,    347", ""},
      {"   300,    815,   1331,   1595,    347 ,  ", ""},
      {"1,2,3,4,5,\t", ""},
      {"\t1,\t2,\t3,\t4,\t5,", ""},
      {"+1, -2, 3., .5, -.5,", ""},
      {"1.25, 2, 3, 4, 5", ""},
      {"12345678,-1234567,12345678,12345678,12345678,", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(check_sample_line(c.line, 5).reason(), c.reason);
    // One line, then the same among lines of the usual shape, the way a block's lines are read.
    testing::MemoryFileSystem fs;
    fs.files["in"] = c.line + "\n" + "1, 2, 3, 4, 5,\n" + c.line + "\n" + c.line + "\n";
    auto source = fs.open_input("in");
    LineReader reader(*source);
    std::string_view line;
    ASSERT_TRUE(reader.read_line(line));
    std::vector<WholeSample> stored(15);
    SampleMisfit misfit;
    SampleLineFaults one;
    parse_padded_sample_line(line, stored.data(), 5, misfit, one);
    EXPECT_EQ(one.lines, c.reason.empty() ? 0 : 1);
    EXPECT_EQ(one.first.reason(), c.reason);
    SampleLineFaults block;
    std::string_view header;
    ASSERT_TRUE(read_full_sample_lines(reader, stored.data(), 3, misfit, block, header));
    EXPECT_EQ(block.lines, c.reason.empty() ? 0 : 2);
    EXPECT_EQ(block.first_index, c.reason.empty() ? -1 : 1);
    EXPECT_EQ(block.first.reason(), c.reason);
  }
}

// A remainder line holds as many values as its block has left over.
TEST(SampleLineCheck, ARemainderLineHoldsItsCount) {
  const struct {
    std::string line;
    int needed;
    std::string reason;
  } cases[] = {
      {"821, 1349,", 2, ""},
      {"821, 1349", 2, ""},
      {"821,", 2, "holds 1 of the 2 values its block needs"},
      {"821, 1349, 7,", 2, "holds more than the 2 values its block needs; the rest are left out"},
      {"1, 2, 3, 4, 5,", 1, "holds more than the 1 value its block needs; the rest are left out"},
      {"", 1, "holds 0 of the 1 value its block needs"},
      {"7", 1, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(check_sample_line(c.line, c.needed).reason(), c.reason) << c.line;
}

TEST(SampleLineCheck, ALineLooksLikeASampleLineByItsStartAndAComma) {
  for (const char* line : {"1, 2", "  -669,", "\t+.5,", ".5,", "-.5 x,", "7,"})
    EXPECT_TRUE(looks_like_sample_line(line)) << line;
  for (const char* line : {"", "12", "x1, 2", "Number of Samples: 12,", "- 1, 2", "., 1", "+-1, 2", "Start Time: 1,"})
    EXPECT_FALSE(looks_like_sample_line(line)) << line;
}

// A block header among the sample lines ends them on every path, however
// short or long the header line is; the lines before it are stored.
TEST_P(FastPath, AHeaderLineEndsTheSampleLines) {
  for (const std::string header_line :
       {std::string("StnLocChn: STN01  00  HHZ"), std::string("x StnLocChn:"), "StnLocChn: " + std::string(100, 'S')}) {
    SCOPED_TRACE(header_line);
    testing::MemoryFileSystem fs;
    fs.files["in"] = "1, 2, 3, 4, 5,\n" + header_line + "\n6, 7, 8, 9, 10,\n";
    auto source = fs.open_input("in");
    LineReader reader(*source);
    std::vector<WholeSample> stored(15, -1);
    SampleMisfit misfit;
    SampleLineFaults faults;
    std::string_view header;
    EXPECT_FALSE(read_full_sample_lines(reader, stored.data(), 3, misfit, faults, header));
    EXPECT_EQ(header, header_line);
    EXPECT_EQ(reader.line_number(), 2);
    EXPECT_EQ(std::vector<WholeSample>(stored.begin(), stored.begin() + 5), (std::vector<WholeSample>{1, 2, 3, 4, 5}));
  }
}

std::string plain_picture(WholeSample sample) {
  char text[32];
  std::snprintf(text, sizeof text, "%9d.", static_cast<int>(sample));
  return text;
}

TEST_P(FastPath, WritesAsThePlainRulesPrint) {
  std::vector<WholeSample> samples = {0,        1,        -1,        9,         -9,        10,
                                      -10,      99999999, -99999999, 999999999, 100000000, -10000000,
                                      12345678, -1234567, 8388607,   -8388608};
  std::mt19937_64 random(7);
  std::uniform_int_distribution<WholeSample> any(smallest_sample, largest_sample);
  std::uniform_int_distribution<int> width(0, 9);
  for (int i = 0; i < 200000; ++i) {
    samples.push_back(any(random));
    // Every width equally often, with either sign.
    WholeSample limit = 1;
    for (int digits = width(random); digits > 0; --digits) limit *= 10;
    const WholeSample narrow = std::uniform_int_distribution<WholeSample>(0, limit - 1)(random);
    samples.push_back(narrow < 100000000 && i % 2 == 1 ? -narrow : narrow);
  }
  for (const WholeSample sample : samples) {
    char field[sample_width];
    sample_picture(sample, field);
    ASSERT_EQ(std::string(field, sample_width), plain_picture(sample)) << sample;
  }
  // And the same through the chunked line writer, for every count of lines
  // left over after the wide steps.
  for (const std::size_t count : {samples.size(), std::size_t{1}, std::size_t{7}, std::size_t{13}}) {
    testing::MemoryFileSystem fs;
    auto file = fs.create_output("out");
    write_sample_lines(*file, samples.data(), static_cast<long long>(count));
    file->commit();
    std::string expected;
    for (std::size_t i = 0; i < count; ++i) expected += plain_picture(samples[i]) + std::string(line_end);
    EXPECT_TRUE(fs.files["out"] == expected) << count;
  }
}

}  // namespace
}  // namespace chansplit
