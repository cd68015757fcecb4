// Every sample a field can show, written by every path the build has and the
// processor can run, against the text counted up digit by digit: this is
// what makes the reciprocals in the digit split trustworthy over the whole
// range (see output/sample_field.cpp). About a billion values a path, so it
// runs apart from the suite (CTest label "exhaustive"), in a Release build.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "io/forced_path.hpp"
#include "io/scratch.hpp"
#include "io/simd.hpp"
#include "output/data_file.hpp"
#include "output/sample_field.hpp"

namespace chansplit {
namespace {

// Keeps the lines written into its one block.
class BlockFile final : public OutputFile {
 public:
  void write(std::string_view) override { ADD_FAILURE() << "sample lines are written through reserve"; }
  char* reserve(std::size_t size) override {
    if (size > max_reserve) ADD_FAILURE() << "reserve beyond max_reserve";
    return room_;
  }
  void wrote(std::size_t size) override { written_ = size; }
  void write_at(long long, std::string_view) override {}
  void truncate(long long) override {}
  std::size_t read_at(long long, char*, std::size_t) override { return 0; }
  void commit() override {}
  std::string_view text() const { return {room_, written_}; }

 private:
  char room_[max_reserve];
  std::size_t written_ = 0;
};

// Keeps what was written last at an offset: a piece's lines.
class PlacedFile final : public OutputFile {
 public:
  void write(std::string_view) override {}  // line 1 and the room for line 2
  char* reserve(std::size_t) override { return nullptr; }
  void wrote(std::size_t) override {}
  void write_at(long long, std::string_view bytes) override { text.assign(bytes); }
  void truncate(long long) override {}
  std::size_t read_at(long long, char*, std::size_t) override { return 0; }
  void commit() override {}
  std::string text;
};

constexpr std::size_t line_size = sample_width + line_end.size();

// A field counted up from "        0.": the nine positions as text.
struct CountedField {
  char digits[9] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', '0'};
  int first = 8;  // position of the first digit

  void next() {
    for (int i = 8;; --i) {
      if (digits[i] == ' ') {
        digits[i] = '1';
        first = i;
        return;
      }
      if (digits[i] != '9') {
        ++digits[i];
        return;
      }
      digits[i] = '0';
    }
  }
  // The line of this number, or of its negative.
  void put(char* out, bool negative) const {
    std::memcpy(out, digits, 9);
    if (negative) out[first - 1] = '-';
    out[9] = '.';
    std::memcpy(out + 10, line_end.data(), line_end.size());
  }
};

// Every field written on every path, in order and in pieces, and read back.
TEST(Exhaustive, EverySampleOfNinePositionsOnEveryPath) {
  std::vector<VectorPath> paths;
  for (const VectorPath path : {VectorPath::plain, VectorPath::sse2, VectorPath::avx2}) {
    if (can_run(path))
      paths.push_back(path);
    else
      std::printf("note: path %d is not built or not supported by this processor; skipped\n", static_cast<int>(path));
  }
  constexpr std::size_t chunk = 4096;
  std::vector<WholeSample> samples(chunk);
  std::string expected(chunk * line_size, ' ');
  BlockFile file;
  // The pieces' way: the lines formatted into a piece's buffer, then
  // written at their place.
  auto placed = std::make_unique<PlacedFile>();
  PlacedFile& placed_lines = *placed;
  const StreamedDataFile piece_target(std::move(placed), "line 1");
  Scratch<char> piece_text;
  // From 0 up to largest_sample, then from -1 down to smallest_sample.
  for (const bool negative : {false, true}) {
    CountedField field;
    long long magnitude = 0;
    if (negative) {
      field.next();
      magnitude = 1;
    }
    const long long last = negative ? -static_cast<long long>(smallest_sample) : largest_sample;
    while (magnitude <= last) {
      std::size_t n = 0;
      for (; n < chunk && magnitude <= last; ++n, ++magnitude, field.next()) {
        samples[n] = static_cast<WholeSample>(negative ? -magnitude : magnitude);
        field.put(expected.data() + n * line_size, negative);
      }
      const std::string_view want(expected.data(), n * line_size);
      // The quick look reads each field back as it stands in the file.
      for (std::size_t i = 0; i < n; ++i)
        if (read_sample_field(want.data() + i * line_size) != samples[i])
          ASSERT_EQ(read_sample_field(want.data() + i * line_size), samples[i]) << want.substr(i * line_size, 10);
      for (const VectorPath path : paths) {
        const ForcedPath forced(path);
        write_sample_lines(file, samples.data(), static_cast<long long>(n));
        piece_target.write_samples_at(0, samples.data(), static_cast<long long>(n), piece_text);
        for (const auto& [way, text] : {std::pair{"in order", file.text()}, {"in pieces", placed_lines.text}}) {
          if (text == want) continue;
          for (std::size_t i = 0; i < n; ++i)
            ASSERT_EQ(text.substr(i * line_size, line_size), want.substr(i * line_size, line_size))
                << "sample " << samples[i] << " on path " << static_cast<int>(path) << ", " << way;
        }
      }
    }
  }
}

}  // namespace
}  // namespace chansplit
