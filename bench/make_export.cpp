// Writes a large synthetic Taurus text export for benchmarks: a number of
// channels, each a run of blocks, values up to +-8 million, five to a line.
// The same seed always gives the same bytes.
//   make_export <file> [samples per channel = 1800000] [channels = 3] [seed = 1]
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: make_export file [samples-per-channel] [channels] [seed]\n");
    return 2;
  }
  const long samples = argc > 2 ? std::atol(argv[2]) : 1'800'000;
  const int channels = argc > 3 ? std::atoi(argv[3]) : 3;
  const unsigned seed = argc > 4 ? static_cast<unsigned>(std::atol(argv[4])) : 1;
  std::FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  std::mt19937_64 random(seed);
  std::uniform_int_distribution<long> value(-8'000'000, 8'000'000);
  const char* names[] = {"HHZ", "HHN", "HHE", "HNZ", "HNN", "HNE", "EHZ", "EHN", "EHE"};
  const long block_size = 90'000;  // 15 minutes at 100 Hz
  for (int c = 0; c < channels; ++c) {
    // From 10:00, or from midnight where that would run into the next day:
    // the time lines hold no date past the first, and the naive converter
    // knows no days.
    double start = 10 * 3600 + samples / 100.0 <= 86400 ? 10 * 3600 : 0;
    for (long done = 0; done < samples; done += block_size) {
      const long count = samples - done < block_size ? samples - done : block_size;
      const double end = start + static_cast<double>(count - 1) / 100;
      auto clock = [](double t) {
        char text[32];
        std::snprintf(text, sizeof text, "%02d:%02d:%06.3f", static_cast<int>(t / 3600), static_cast<int>(t / 60) % 60,
                      t - 60 * static_cast<int>(t / 60));
        return std::string(text);
      };
      std::fprintf(out, "StnLocChn: BENCH  00  %s\n", names[c % 9]);
      for (int line = 1; line <= 29; ++line) {
        switch (line) {
          case 16: std::fprintf(out, "Sample Rate (Hz): 100\n"); break;
          case 23: std::fprintf(out, "Start Time: 2026-12-21_%s\n", clock(start).c_str()); break;
          case 24: std::fprintf(out, "End Time: 2026-12-21_%s\n", clock(end).c_str()); break;
          case 25: std::fprintf(out, "Number of Samples: %ld\n", count); break;
          default: std::fprintf(out, "Header %d: benchmark export\n", line);
        }
      }
      for (long i = 0; i < count; ++i)
        std::fprintf(out, (i % 5 == 4 || i == count - 1) ? "%ld,\n" : "%ld, ", value(random));
      if (count % 5 == 0) std::fputc('\n', out);
      start = end + 0.01;
    }
  }
  if (std::fclose(out) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
