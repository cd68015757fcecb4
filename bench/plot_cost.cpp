// What the quick look adds to a whole conversion: converts one export in this
// process, alternately without and with the picture, and reports the median
// of each and their ratio.
//   plot_cost FOLDER BASE [rounds]   (FOLDER/BASE.txt is the export)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "timed_child.hpp"

#include "conversion/run_conversion.hpp"
#include "io/console.hpp"
#include "io/files.hpp"

namespace {

using bench::median;

class QuietConsole final : public chansplit::Console {
 public:
  void write(std::string_view) override {}
  void end_line() override {}
  std::optional<std::string> read_line() override { return std::nullopt; }
  void error(std::string_view message) override { std::fprintf(stderr, "%.*s\n", int(message.size()), message.data()); }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: plot_cost FOLDER BASE [rounds]\n");
    return 2;
  }
  const std::string folder = std::string(argv[1]) + "/";
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 11;
  QuietConsole console;
  chansplit::DiskFileSystem files;
  // Pairs of runs, their order swapped every round; the difference within a
  // pair is far steadier on a busy machine than the difference of medians.
  std::vector<double> plain, drawn, added;
  for (int round = 0; round < rounds; ++round) {
    double took[2] = {};
    for (const bool plot : {round % 2 == 1, round % 2 == 0}) {
      const auto start = std::chrono::steady_clock::now();
      if (chansplit::convert_export(console, files, {.folder = folder, .base = argv[2], .plot = plot}) != 0) return 1;
      took[plot] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    plain.push_back(took[0]);
    drawn.push_back(took[1]);
    added.push_back(took[1] - took[0]);
  }
  const double without = median(plain), extra = median(added);
  std::printf(
      "conversion in process, median of %d: %.4f s, with the quick look %.4f s; "
      "the quick look adds %.4f s (median within pairs), %.1f %%\n",
      rounds, without, median(drawn), extra, extra / without * 100);
  return 0;
}
