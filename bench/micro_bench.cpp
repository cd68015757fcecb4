// Micro-benchmarks of the two hot paths, parsing sample lines and writing
// sample lines, on every vector path this processor can run (the argument:
// 0 plain, 1 SSE2, 2 AVX2). Whole-run figures come from bench/whole_run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "io/forced_path.hpp"
#include "output/quick_look.hpp"
#include "output/sample_field.hpp"
#include "taurus/sample_line.hpp"

namespace {

using namespace chansplit;

std::vector<WholeSample> random_samples(std::size_t n) {
  std::mt19937_64 random(1);
  std::uniform_int_distribution<WholeSample> value(-8'000'000, 8'000'000);
  std::vector<WholeSample> samples(n);
  for (WholeSample& s : samples) s = value(random);
  return samples;
}

// Lines as the recorder writes them: five values, each followed by a comma.
std::vector<std::string> random_lines(std::size_t n) {
  const std::vector<WholeSample> samples = random_samples(5 * n);
  std::vector<std::string> lines(n);
  for (std::size_t i = 0; i < n; ++i)
    for (int k = 0; k < 5; ++k) lines[i] += std::to_string(samples[5 * i + k]) + (k < 4 ? ", " : ",");
  return lines;
}

// The lines one after another as in the reader's window, each followed by a
// line end, with the padding the reader guarantees after the last.
void parse_sample_lines(benchmark::State& state) {
  std::string window;
  std::vector<std::string_view> lines;
  std::vector<std::size_t> starts;
  for (const std::string& line : random_lines(20'000)) {
    starts.push_back(window.size());
    window += line + "\n";
  }
  window.append(64, '\0');
  for (std::size_t i = 0; i < starts.size(); ++i)
    lines.emplace_back(window.data() + starts[i],
                       (i + 1 < starts.size() ? starts[i + 1] : window.size() - 64) - starts[i] - 1);
  std::vector<WholeSample> entries(5 * lines.size());
  const auto path = static_cast<VectorPath>(state.range(0));
  if (!can_run(path)) {
    state.SkipWithError("this build or processor has no such path");
    return;
  }
  const ForcedPath forced(path);
  for (auto _ : state) {
    WholeSample* entry = entries.data();
    SampleMisfit misfit;
    SampleLineFaults faults;
    for (const std::string_view line : lines) {
      parse_padded_sample_line(line, entry, 5, misfit, faults);
      entry += 5;
    }
    benchmark::DoNotOptimize(entries.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * entries.size()));
}
BENCHMARK(parse_sample_lines)->Arg(0)->Arg(1)->Arg(2);

// A block's lines as the block reader reads them: through the line reader,
// from a source that serves the text again and again.
class RepeatingSource final : public ByteSource {
 public:
  explicit RepeatingSource(std::string text) : text_(std::move(text)) {}
  std::size_t read(char* buffer, std::size_t size) override {
    const std::size_t n = std::min(size, text_.size() - at_);
    text_.copy(buffer, n, at_);
    at_ = (at_ + n) % text_.size();
    return n;
  }

 private:
  std::string text_;
  std::size_t at_ = 0;
};

void read_sample_lines(benchmark::State& state) {
  std::string text;
  for (const std::string& line : random_lines(20'000)) text += line + "\n";
  const auto path = static_cast<VectorPath>(state.range(0));
  if (!can_run(path)) {
    state.SkipWithError("this build or processor has no such path");
    return;
  }
  const ForcedPath forced(path);
  RepeatingSource source(text);
  LineReader reader(source);
  std::vector<WholeSample> entries(5 * 20'000);
  for (auto _ : state) {
    SampleMisfit misfit;
    SampleLineFaults faults;
    std::string_view header;
    read_full_sample_lines(reader, entries.data(), 20'000, misfit, faults, header);
    benchmark::DoNotOptimize(entries.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * entries.size()));
}
BENCHMARK(read_sample_lines)->Arg(0)->Arg(1)->Arg(2);

class DiscardingFile final : public OutputFile {
 public:
  void write(std::string_view bytes) override { benchmark::DoNotOptimize(bytes.data()); }
  char* reserve(std::size_t) override { return room_; }
  void wrote(std::size_t) override { benchmark::DoNotOptimize(room_); }
  void write_at(long long, std::string_view) override {}
  void truncate(long long) override {}
  std::size_t read_at(long long, char*, std::size_t) override { return 0; }
  void commit() override {}

 private:
  char room_[max_reserve];
};

void write_samples(benchmark::State& state) {
  const std::vector<WholeSample> samples = random_samples(100'000);
  DiscardingFile file;
  const auto path = static_cast<VectorPath>(state.range(0));
  if (!can_run(path)) {
    state.SkipWithError("this build or processor has no such path");
    return;
  }
  const ForcedPath forced(path);
  for (auto _ : state) write_sample_lines(file, samples.data(), static_cast<long long>(samples.size()));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * samples.size()));
}
BENCHMARK(write_samples)->Arg(0)->Arg(1)->Arg(2);

// The quick look's pass over a full set (the store's 1,800,000 samples), as
// set completion runs it with --plot; to be set against the conversion of
// the same samples.
void summarise_set(benchmark::State& state) {
  const std::vector<WholeSample> samples = random_samples(1'800'000);
  for (auto _ : state) {
    TraceSummary summary = summarise_trace("site.HHZ", " STN01  00  HHZ", samples.data(),
                                           static_cast<long long>(samples.size()), 0.01, 37425.25);
    benchmark::DoNotOptimize(summary.column_min.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * samples.size()));
}
BENCHMARK(summarise_set)->Unit(benchmark::kMillisecond);

// Formatting the picture of three full sets.
void draw_quick_look(benchmark::State& state) {
  const std::vector<WholeSample> samples = random_samples(1'800'000);
  QuickLook picture;
  picture.title = "site.txt";
  for (const char* name : {"site.HHZ", "site.HHN", "site.HHE"})
    picture.panels.push_back(summarise_trace(name, " STN01  00  HHZ", samples.data(),
                                             static_cast<long long>(samples.size()), 0.01, 37425.25));
  picture.window_start = 37425.25;
  picture.window_end = 55425.24;
  picture.window_empty = false;
  DiscardingFile file;
  for (auto _ : state) write_quick_look(file, picture);
}
BENCHMARK(draw_quick_look)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
