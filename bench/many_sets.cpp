// Whole-process benchmark of an export of many sets: 2,000 and 10,000 sets
// of the same 100 samples each, converted by chansplit into fresh folders,
// best of several rounds each, alternating; the cost should grow with the
// sets, five times the sets at most six times the time.
//   many_sets <chansplit> [rounds] [folder]
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "timed_child.hpp"

namespace {

// Sets of `samples` samples under keys of three letters or digits, none of
// them a name of the run's own files; each block's times agree with its count.
void write_export(const std::string& name, int sets, int samples) {
  std::FILE* out = std::fopen(name.c_str(), "wb");
  if (out == nullptr) {
    std::perror(name.c_str());
    std::exit(1);
  }
  constexpr char symbols[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  int written = 0;
  for (int number = 0; written < sets; ++number) {
    const char key[4] = {symbols[number % 36], symbols[number / 36 % 36], symbols[number / 1296 % 36], 0};
    const std::string text = key;
    if (text == "TXT" || text == "PAR" || text == "PLP" || text == "SVG") continue;
    std::fprintf(out, "StnLocChn: BENCH  00  %s\n", key);
    for (int line = 1; line <= 29; ++line) {
      if (line == 16)
        std::fprintf(out, "Sample Rate (Hz): 100\n");
      else if (line == 23)
        std::fprintf(out, "Start Time: 2026-12-21_10:00:00.000\n");
      else if (line == 24)
        std::fprintf(out, "End Time: 2026-12-21_10:00:%02d.%03d\n", (samples - 1) / 100, (samples - 1) % 100 * 10);
      else if (line == 25)
        std::fprintf(out, "Number of Samples: %d\n", samples);
      else
        std::fprintf(out, "Header %d\n", line);
    }
    for (int i = 0; i < samples; ++i) std::fprintf(out, i % 5 == 4 ? "%d,\n" : "%d, ", (i * 7919) % 100'000);
    if (samples % 5 != 0) std::fputc('\n', out);
    std::fputc('\n', out);
    ++written;
  }
  std::fclose(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: many_sets chansplit [rounds] [folder]\n");
    return 2;
  }
  const std::string program = std::filesystem::absolute(argv[1]).string();
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  const std::filesystem::path folder = std::filesystem::absolute(argc > 3 ? argv[3] : "many-sets");
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const int counts[] = {2'000, 10'000};
  std::vector<double> best(2, 1e30);
  long peak[2] = {0, 0};
  for (const int i : {0, 1})
    write_export((folder / ("sets" + std::to_string(counts[i]) + ".txt")).string(), counts[i], 100);
  for (int round = 0; round < rounds; ++round) {
    for (const int i : {0, 1}) {
      const std::string name = "sets" + std::to_string(counts[i]);
      const std::filesystem::path out = folder / ("out-" + name);
      std::filesystem::remove_all(out);
      std::filesystem::create_directories(out);
      const bench::Measure measure =
          bench::run_timed({program, "-o", out.string(), (folder / (name + ".txt")).string()}, folder.string(),
                           "/dev/null", "/dev/null");
      best[static_cast<std::size_t>(i)] = std::min(best[static_cast<std::size_t>(i)], measure.seconds);
      peak[i] = std::max(peak[i], measure.peak_kib);
    }
  }
  std::printf("| sets of 100 samples | best of %d (s) | peak memory (MiB) |\n|---|---|---|\n", rounds);
  for (const int i : {0, 1})
    std::printf("| %d | %.3f | %.1f |\n", counts[i], best[static_cast<std::size_t>(i)],
                static_cast<double>(peak[i]) / 1024);
  const double ratio = best[1] / best[0];
  std::printf("\n10,000 sets take %.2f times what 2,000 take, target at most 6: %s\n", ratio,
              ratio <= 6 ? "met" : "NOT MET");
  return 0;
}
