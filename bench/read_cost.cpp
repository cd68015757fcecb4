// What the placement of a read costs: the export read through the line
// reader with every read aligned with the file offset (as chansplit reads),
// and with every read forced a few bytes past that place, against plain
// reads of the same size into a page-aligned buffer at page-aligned offsets.
// The time counted is the time spent inside read(), the kernel's copy from
// the page cache; the line search around it is the same in both line reader
// runs and is left out. Median of the rounds.
//   read_cost <export> [rounds]
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "io/files.hpp"
#include "io/line_reader.hpp"

namespace {

using chansplit::ByteSource;
using chansplit::LineReader;

using Clock = std::chrono::steady_clock;

// Adds up the time its reads take.
class TimedSource final : public ByteSource {
 public:
  explicit TimedSource(std::unique_ptr<ByteSource> real) : real_(std::move(real)) {}
  std::size_t read(char* buffer, std::size_t size) override {
    const auto start = Clock::now();
    const std::size_t got = real_->read(buffer, size);
    seconds += std::chrono::duration<double>(Clock::now() - start).count();
    bytes += got;
    return got;
  }
  double seconds = 0;
  std::uint64_t bytes = 0;

 private:
  std::unique_ptr<ByteSource> real_;
};

double page_aligned(const std::string& name) {
  chansplit::DiskFileSystem disk;
  TimedSource source(disk.open_input(name));
  constexpr std::size_t size = 256 * 1024;
  const std::unique_ptr<char[]> storage(new char[size + LineReader::page]);
  char* const buffer =
      storage.get() + (LineReader::page - reinterpret_cast<std::uintptr_t>(storage.get()) % LineReader::page);
  while (source.read(buffer, size) > 0) {
  }
  return source.seconds;
}

double through_line_reader(const std::string& name, std::size_t misplacement, std::uint64_t& lines) {
  chansplit::DiskFileSystem disk;
  TimedSource source(disk.open_input(name));
  LineReader reader(source, 256 * 1024, misplacement);
  std::string_view line;
  while (reader.read_line(line)) ++lines;
  return source.seconds;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: read_cost export [rounds]\n");
    return 2;
  }
  const std::string name = argv[1];
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 31;
  constexpr std::size_t bad = 16;  // one of the 1-31 bytes past the source where the copy slows down
  std::vector<double> plain, aligned, misplaced;
  std::uint64_t lines = 0;
  page_aligned(name);  // the page cache warm
  for (int round = 0; round < rounds; ++round) {
    plain.push_back(page_aligned(name));
    aligned.push_back(through_line_reader(name, 0, lines));
    misplaced.push_back(through_line_reader(name, bad, lines));
  }
  const double p = median(plain), a = median(aligned), m = median(misplaced);
  std::printf("\nreading the export (time inside read(), median of %d rounds):\n\n", rounds);
  std::printf("| reads | time (ms) | x page-aligned |\n|---|---|---|\n");
  std::printf("| page-aligned buffer, page-aligned offsets, 256 KiB each | %.2f | 1.00 |\n", p * 1e3);
  std::printf("| line reader, aligned with the file offset | %.2f | %.2f |\n", a * 1e3, a / p);
  std::printf("| line reader, forced %zu bytes past that place | %.2f | %.2f |\n", bad, m * 1e3, m / p);
  std::printf("aligned reads within 3 %% of page-aligned ones: %s\n", a <= 1.03 * p ? "met" : "MISSED");
  return lines > 0 ? 0 : 1;
}
