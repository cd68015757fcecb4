// Micro-benchmarks of the two hot paths: parsing sample lines and writing
// sample lines. Whole-run figures come from bench/whole_run.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "output/seife_format.hpp"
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
    for (int k = 0; k < 5; ++k)
      lines[i] += std::to_string(samples[5 * i + k]) + (k < 4 ? ", " : ",");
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
    lines.emplace_back(window.data() + starts[i], (i + 1 < starts.size() ? starts[i + 1] : window.size() - 64) - starts[i] - 1);
  std::vector<WholeSample> entries(5 * lines.size());
  for (auto _ : state) {
    WholeSample* entry = entries.data();
    SampleMisfit misfit;
    for (const std::string_view line : lines) {
      parse_padded_sample_line(line, entry, 5, misfit);
      entry += 5;
    }
    benchmark::DoNotOptimize(entries.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * entries.size()));
}
BENCHMARK(parse_sample_lines);

class DiscardingFile final : public OutputFile {
 public:
  void write(std::string_view bytes) override { benchmark::DoNotOptimize(bytes.data()); }
  char* reserve(std::size_t) override { return room_; }
  void wrote(std::size_t) override { benchmark::DoNotOptimize(room_); }
  void commit() override {}

 private:
  char room_[max_reserve];
};

void write_samples(benchmark::State& state) {
  const std::vector<WholeSample> samples = random_samples(100'000);
  DiscardingFile file;
  for (auto _ : state) write_sample_lines(file, samples.data(), static_cast<long long>(samples.size()));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * samples.size()));
}
BENCHMARK(write_samples);

}  // namespace

BENCHMARK_MAIN();
