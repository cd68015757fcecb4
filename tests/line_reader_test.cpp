#include "io/line_reader.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/memory_files.hpp"

namespace chansplit {
namespace {

// Serves the bytes in small pieces, as a pipe or a slow disk may.
class TrickleSource final : public ByteSource {
 public:
  TrickleSource(std::string bytes, std::size_t piece) : bytes_(std::move(bytes)), piece_(piece) {}
  std::size_t read(char* buffer, std::size_t size) override {
    const std::size_t n = std::min({size, piece_, bytes_.size() - at_});
    bytes_.copy(buffer, n, at_);
    at_ += n;
    return n;
  }

 private:
  std::string bytes_;
  std::size_t piece_;
  std::size_t at_ = 0;
};

std::vector<std::string> lines_of(const std::string& bytes, std::size_t window = 1 << 20, std::size_t piece = 1 << 20) {
  TrickleSource source(bytes, piece);
  LineReader reader(source, window);
  std::vector<std::string> lines;
  std::string_view line;
  while (reader.read_line(line)) lines.emplace_back(line);
  EXPECT_TRUE(reader.at_end());
  EXPECT_EQ(reader.line_number(), static_cast<long long>(lines.size()));
  return lines;
}

using Lines = std::vector<std::string>;

TEST(LineReader, LineEnds) {
  EXPECT_EQ(lines_of(""), Lines{});
  EXPECT_EQ(lines_of("a\nb\n"), (Lines{"a", "b"}));
  EXPECT_EQ(lines_of("a\r\nb\r\n"), (Lines{"a", "b"}));
  EXPECT_EQ(lines_of("a\nlast"), (Lines{"a", "last"}));  // no line end at the very end
  EXPECT_EQ(lines_of("\n\n"), (Lines{"", ""}));
  // A CR that does not end a CR LF pair belongs to the line.
  EXPECT_EQ(lines_of("a\rb\r"), (Lines{"a\rb\r"}));
  EXPECT_EQ(lines_of(std::string("n\0l\xff\n", 5)), (Lines{std::string("n\0l\xff", 4)}));
}

TEST(LineReader, LinesLongerThanTheWindowAndSplitReads) {
  const std::string long_line(5000, 'x');
  const std::string bytes = "short\r\n" + long_line + "\r\nend";
  const Lines expected{"short", long_line, "end"};
  EXPECT_EQ(lines_of(bytes, 16), expected);
  EXPECT_EQ(lines_of(bytes, 16, 3), expected);
  // A CR LF pair split between two reads still ends the line.
  EXPECT_EQ(lines_of("ab\r\ncd\r\n", 4, 3), (Lines{"ab", "cd"}));
}

// A line longer than max_line ends the reading before it; one of exactly
// max_line bytes is still a line, whatever its line end.
TEST(LineReader, StopsBeforeALineLongerThanTheLongestRead) {
  const std::size_t most = LineReader::max_line;
  const std::string longest(most, 'x');
  const struct {
    std::string bytes;
    Lines lines;
    long long overlong;  // line number, 0 for none
    bool holds_cr;
  } cases[] = {
      {"a\n" + longest + "\nb", {"a", longest, "b"}, 0, false},
      {"a\r\n" + longest + "\r\nb", {"a", longest, "b"}, 0, false},
      {"a\n" + longest, {"a", longest}, 0, false},
      {"a\n" + longest + "y\nb\n", {"a"}, 2, false},
      {"a\n" + longest + "\r\r\nb\n", {"a"}, 2, true},  // the first CR is the line's own
      {"a\nb\n" + longest + "y", {"a", "b"}, 3, false},
      {std::string(3 * most, '\0'), {}, 1, false},
      {std::string(most / 2, 'r') + "\r" + std::string(most, 'r'), {}, 1, true},
  };
  for (const auto& c : cases) {
    for (const std::size_t piece : {std::size_t{1} << 20, std::size_t{4093}}) {
      SCOPED_TRACE(c.overlong);
      TrickleSource source(c.bytes, piece);
      LineReader reader(source, 1000);
      Lines lines;
      std::string_view line;
      while (reader.read_line(line)) lines.emplace_back(line);
      EXPECT_EQ(lines, c.lines);
      EXPECT_EQ(reader.overlong_line(), c.overlong);
      EXPECT_EQ(reader.overlong_line_holds_cr(), c.holds_cr);
      EXPECT_TRUE(reader.at_end());
      EXPECT_FALSE(reader.read_line(line));
    }
  }
}

// Every read lands where its address agrees with the bytes read before it,
// modulo the page size, or the forced distance past that place; the lines
// come out the same, also across lines that widen the window.
TEST(LineReader, ReadsLandAlignedWithTheSourceOffset) {
  struct Recorder final : ByteSource {
    TrickleSource real;
    std::size_t offset = 0;
    std::vector<std::size_t> distances;  // (address - offset) mod page, one per read
    Recorder(std::string bytes, std::size_t piece) : real(std::move(bytes), piece) {}
    std::size_t read(char* buffer, std::size_t size) override {
      distances.push_back((reinterpret_cast<std::uintptr_t>(buffer) - offset) % LineReader::page);
      const std::size_t got = real.read(buffer, size);
      offset += got;
      return got;
    }
  };
  std::string bytes;
  for (int i = 0; i < 3000; ++i) bytes += std::string(static_cast<std::size_t>(i % 97), 'a' + i % 26) + "\r\n";
  bytes += std::string(70'000, 'w') + "\nlast";  // wider than the window
  const Lines expected = lines_of(bytes);
  for (const std::size_t misplacement : {0, 1, 31, 4095}) {
    for (const std::size_t piece : {std::size_t{1} << 20, std::size_t{1000}, std::size_t{4096}}) {
      SCOPED_TRACE(misplacement);
      SCOPED_TRACE(piece);
      Recorder source(bytes, piece);
      LineReader reader(source, 16 * 1024, misplacement);
      Lines lines;
      std::string_view line;
      while (reader.read_line(line)) lines.emplace_back(line);
      EXPECT_EQ(lines, expected);
      ASSERT_GT(source.distances.size(), 3u);
      for (const std::size_t distance : source.distances) EXPECT_EQ(distance, misplacement);
    }
  }
}

TEST(LineReader, AtEndOnlyWhenNothingRemains) {
  TrickleSource source("one\n\n", 1);
  LineReader reader(source, 8);
  std::string_view line;
  EXPECT_FALSE(reader.at_end());
  ASSERT_TRUE(reader.read_line(line));
  EXPECT_FALSE(reader.at_end());  // an empty line is still a line
  ASSERT_TRUE(reader.read_line(line));
  EXPECT_EQ(line, "");
  EXPECT_TRUE(reader.at_end());
  EXPECT_FALSE(reader.read_line(line));
}

}  // namespace
}  // namespace chansplit
