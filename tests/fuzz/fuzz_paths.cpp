// libFuzzer target: reads an arbitrary byte string's lines as sample lines and
// writes samples on every vector path this build has and this processor can
// run, and checks that each path gives what the plain path gives. A difference
// aborts, so the fuzzer keeps the input.
//
// - Each line, parsed for one to five entries, as parse_padded_sample_line
//   does on each path and as store_sample_line (the plain rule for any line)
//   does: the same entries, the same first misfit, and the same verdict on
//   whether the line is as its block says (a fast path that proves the usual
//   shape must never pass a line the plain check refuses).
// - The whole input as a block's sample lines, through read_full_sample_lines
//   on each path: the same result, the same header line where one stops the
//   lines, the same lines consumed, entries, misfit and faulty lines.
// - The samples read, and the input's bytes taken as samples, through
//   write_sample_lines on each path: the same bytes, and each field as
//   printf's "%9d." writes it.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "io/files.hpp"
#include "io/forced_path.hpp"
#include "io/line_reader.hpp"
#include "io/simd.hpp"
#include "output/sample_field.hpp"
#include "support/memory_files.hpp"
#include "taurus/sample_line.hpp"
#include "taurus/sample_line_check.hpp"

namespace {

using chansplit::LineReader;
using chansplit::SampleLineFaults;
using chansplit::SampleMisfit;
using chansplit::VectorPath;
using chansplit::WholeSample;
using chansplit::testing::MemoryFileSystem;

// Small, so that lines straddle refills of the reader's window.
constexpr std::size_t window = 256;

[[noreturn]] void differs(const char* what, VectorPath path, std::string_view detail) {
  const char* name = path == VectorPath::sse2 ? "SSE2" : path == VectorPath::avx2 ? "AVX2" : "plain";
  std::fprintf(stderr, "the %s path differs: %s: %.*s\n", name, what, static_cast<int>(detail.size()), detail.data());
  std::abort();
}

bool same_misfit(const SampleMisfit& a, const SampleMisfit& b) {
  return a.index == b.index && (!a.found() || (a.value == b.value && std::signbit(a.value) == std::signbit(b.value)));
}

// The count, the first faulty line and everything its message says.
bool same_faults(const SampleLineFaults& a, const SampleLineFaults& b) {
  const chansplit::LineFault& x = a.first;
  const chansplit::LineFault& y = b.first;
  return a.lines == b.lines && a.first_index == b.first_index && x.kind == y.kind && x.holds_cr == y.holds_cr &&
         x.found == y.found && x.needed == y.needed && x.value == y.value && x.text_size == y.text_size &&
         std::memcmp(x.text, y.text, static_cast<std::size_t>(std::clamp(x.text_size, 0, x.text_room))) == 0;
}

void compare_lines(MemoryFileSystem& fs, const std::vector<VectorPath>& paths) {
  const auto source = fs.open_input("in");
  LineReader reader(*source, window);
  std::string_view line;
  while (reader.read_line(line)) {
    for (int count = 1; count <= 5; ++count) {
      WholeSample plain[5] = {};
      SampleMisfit plain_misfit;
      SampleLineFaults plain_faults;
      chansplit::store_sample_line(line, plain, count, plain_misfit, plain_faults);
      for (const VectorPath path : paths) {
        WholeSample fast[5] = {};
        SampleMisfit fast_misfit;
        SampleLineFaults fast_faults;
        const chansplit::ForcedPath forced(path);
        chansplit::parse_padded_sample_line(line, fast, count, fast_misfit, fast_faults);
        if (!std::equal(plain, plain + count, fast)) differs("the entries of a line", path, line);
        if (!same_misfit(plain_misfit, fast_misfit)) differs("the first misfit of a line", path, line);
        if (!same_faults(plain_faults, fast_faults)) differs("whether a line is as its block says", path, line);
      }
    }
  }
}

struct BlockRead {
  bool complete = false;
  std::string header;
  long long line_number = 0;
  std::vector<WholeSample> entries;
  SampleMisfit misfit;
  SampleLineFaults faults;
};

BlockRead read_block_lines(MemoryFileSystem& fs, long long lines, VectorPath path) {
  const auto source = fs.open_input("in");
  LineReader reader(*source, window);
  BlockRead read;
  read.entries.assign(static_cast<std::size_t>(5 * lines), 0);
  std::string_view header;
  const chansplit::ForcedPath forced(path);
  read.complete =
      chansplit::read_full_sample_lines(reader, read.entries.data(), lines, read.misfit, read.faults, header);
  read.header = header;
  read.line_number = reader.line_number();
  // Only the lines before a stopping header line are stored.
  const long long stored = std::min(lines, read.line_number - (header.empty() ? 0 : 1));
  read.entries.resize(static_cast<std::size_t>(5 * std::max(0LL, stored)));
  return read;
}

void compare_block(MemoryFileSystem& fs, const std::vector<VectorPath>& paths, std::vector<WholeSample>& samples) {
  long long lines = 0;
  {
    const auto source = fs.open_input("in");
    LineReader reader(*source, window);
    std::string_view line;
    while (reader.read_line(line)) ++lines;
  }
  const BlockRead plain = read_block_lines(fs, lines, VectorPath::plain);
  for (const VectorPath path : paths) {
    const BlockRead fast = read_block_lines(fs, lines, path);
    if (fast.complete != plain.complete || fast.header != plain.header || fast.line_number != plain.line_number)
      differs("where the sample lines end", path, fast.header);
    if (fast.entries != plain.entries) differs("the entries of the sample lines", path, "");
    if (!same_misfit(fast.misfit, plain.misfit)) differs("the first misfit of the sample lines", path, "");
    if (!same_faults(fast.faults, plain.faults)) differs("the sample lines not as their block says", path, "");
  }
  // Misfits are stored saturated; the writer only ever sees samples that fit.
  for (const WholeSample sample : plain.entries)
    samples.push_back(std::clamp(sample, chansplit::smallest_sample, chansplit::largest_sample));
}

std::string written(const std::vector<WholeSample>& samples, VectorPath path) {
  MemoryFileSystem fs;
  const auto file = fs.create_output("out");
  const chansplit::ForcedPath forced(path);
  chansplit::write_sample_lines(*file, samples.data(), static_cast<long long>(samples.size()));
  file->commit();
  return fs.files.at("out");
}

void compare_writing(const std::vector<WholeSample>& samples, const std::vector<VectorPath>& paths) {
  const std::string plain = written(samples, VectorPath::plain);
  std::string expected;
  for (const WholeSample sample : samples) {
    char field[16];
    std::snprintf(field, sizeof field, "%9d.", static_cast<int>(sample));
    expected += field;
    expected += chansplit::line_end;
  }
  if (plain != expected) differs("a sample field against printf", VectorPath::plain, "");
  for (const VectorPath path : paths)
    if (written(samples, path) != plain) differs("the sample lines written", path, "");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<VectorPath>& paths = chansplit::runnable_paths();
  MemoryFileSystem fs;
  fs.files["in"].assign(reinterpret_cast<const char*>(data), size);

  compare_lines(fs, paths);
  std::vector<WholeSample> samples;
  compare_block(fs, paths, samples);
  // The bytes themselves as samples too, every width and sign as likely:
  // each four bytes give the digits, the first of them also the width (0 to
  // 9 digits) and the sign.
  for (std::size_t i = 0; i + 4 <= size; i += 4) {
    std::uint32_t word;
    std::memcpy(&word, data + i, 4);
    const int width = data[i] % 10;
    std::int64_t limit = 1;
    for (int digits = 0; digits < width; ++digits) limit *= 10;
    const std::int64_t magnitude = static_cast<std::int64_t>(word) % limit;
    const bool negative = (data[i] & 0x80) != 0 && magnitude <= -chansplit::smallest_sample;
    samples.push_back(static_cast<WholeSample>(negative ? -magnitude : magnitude));
  }
  compare_writing(samples, paths);
  return 0;
}
