// Campaign benchmark: many exports converted by one chansplit, with all cores
// and with -j 1, once with all exports in one folder (a card's usual layout)
// and once with each export in a folder of its own, against the parallel I/O
// floor: as many threads as cores doing the same reads and writes (each
// export read once, each output created under its final name and written to
// the size chansplit gives it). Rounds alternate all six, and every run
// writes into fresh folders: replacing the files of an earlier run would
// measure the file system's replacing path, not chansplit; for the same
// reason the disk catches up before each run.
//   campaign_run <chansplit> <make_export> [exports] [samples-per-channel] [rounds] [folder]
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "timed_child.hpp"

namespace {

using bench::Measure;
using bench::median;
using bench::slurp;

namespace fs = std::filesystem;

unsigned cores() {
  cpu_set_t allowed;
  return sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? static_cast<unsigned>(CPU_COUNT(&allowed)) : 1;
}

std::string export_name(int i) {
  char name[32];
  std::snprintf(name, sizeof name, "e%03d.txt", i);
  return name;
}

// Where export i sits: all in the folder itself, or each in dNNN/.
std::string place(int i, bool spread) {
  if (!spread) return export_name(i);
  char folder[32];
  std::snprintf(folder, sizeof folder, "d%03d/", i);
  return folder + export_name(i);
}

// A fresh folder with a link to every export, laid out as `spread` says.
fs::path fresh_folder(const fs::path& root, const std::string& name, const fs::path& source, int count, bool spread) {
  const fs::path folder = root / name;
  fs::remove_all(folder);
  fs::create_directories(folder);
  for (int i = 0; i < count; ++i) {
    const fs::path link = folder / place(i, spread);
    fs::create_directories(link.parent_path());
    fs::create_symlink(source / export_name(i), link);
  }
  // The earlier runs' files go to the disk now, not while this run is timed.
  sync();
  return folder;
}

// One output of one export: its name beside the export, and its size.
struct Output {
  std::string suffix;  // after the export's base name: ".HHZ", ".par", ...
  std::uintmax_t size;
};

// The floor: n threads, each taking the next export, reading it whole and
// creating and writing its outputs, with one open and one close per file.
double io_floor(const fs::path& folder, int count, bool spread, const std::vector<std::vector<Output>>& outputs,
                unsigned n) {
  std::atomic<int> next{0};
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < n; ++t) {
    threads.emplace_back([&] {
      constexpr std::size_t chunk = 256 * 1024;
      const std::unique_ptr<char[]> buffer(new char[chunk]());
      for (int i = next++; i < count; i = next++) {
        const std::string exported = (folder / place(i, spread)).string();
        const int in = open(exported.c_str(), O_RDONLY);
        while (in >= 0 && read(in, buffer.get(), chunk) > 0) {
        }
        if (in >= 0) close(in);
        const std::string base = exported.substr(0, exported.size() - 4);
        for (const Output& output : outputs[static_cast<std::size_t>(i)]) {
          const int out = open((base + output.suffix).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
          for (std::uintmax_t left = output.size; out >= 0 && left > 0;) {
            const ssize_t put = write(out, buffer.get(), std::min<std::uintmax_t>(left, chunk));
            if (put <= 0) break;
            left -= static_cast<std::uintmax_t>(put);
          }
          if (out >= 0) close(out);
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Whether two runs' folders hold the same outputs.
bool same_outputs(const fs::path& a, const fs::path& b) {
  bool same = true;
  for (const auto& entry : fs::recursive_directory_iterator(a)) {
    if (entry.is_symlink() || entry.is_directory()) continue;
    same = same && slurp(entry.path()) == slurp(b / fs::relative(entry.path(), a));
  }
  return same;
}

struct Series {
  std::vector<double> seconds;
  long peak_kib = 0;
  void add(const Measure& m) {
    seconds.push_back(m.seconds);
    peak_kib = std::max(peak_kib, m.peak_kib);
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: campaign_run chansplit make_export [exports] [samples] [rounds] [folder]\n");
    return 2;
  }
  const std::string chansplit = fs::canonical(argv[1]).string(), make_export = fs::canonical(argv[2]).string();
  const int count = argc > 3 ? std::atoi(argv[3]) : 200;
  const long samples = argc > 4 ? std::atol(argv[4]) : 60'000;
  const int rounds = argc > 5 ? std::atoi(argv[5]) : 15;
  const fs::path root = fs::absolute(argc > 6 ? argv[6] : "campaign-run");
  const fs::path source = root / ("exports-" + std::to_string(samples));
  fs::create_directories(source);
  const unsigned n = cores();

  std::uintmax_t bytes = 0;
  for (int i = 0; i < count; ++i) {
    const std::string name = export_name(i);
    if (!fs::exists(source / name))
      bench::run_timed({make_export, name, std::to_string(samples), "3", std::to_string(i + 1)}, source.string(),
                       "/dev/null", "/dev/null", "/dev/null");
    bytes += fs::file_size(source / name);
  }
  const auto command = [&](bool spread, bool one_worker) {
    std::vector<std::string> argv_{chansplit};
    if (one_worker) argv_.insert(argv_.end(), {"-j", "1"});
    for (int i = 0; i < count; ++i) argv_.push_back(place(i, spread));
    return argv_;
  };

  // A first run tells the floor which files to write and how large.
  std::vector<std::vector<Output>> outputs(static_cast<std::size_t>(count));
  {
    const fs::path probe = fresh_folder(root, "probe", source, count, false);
    bench::run_timed(command(false, false), probe.string(), "/dev/null", "/dev/null", "/dev/null");
    for (int i = 0; i < count; ++i) {
      const std::string base = export_name(i).substr(0, 4);
      for (const auto& entry : fs::directory_iterator(probe)) {
        const std::string name = entry.path().filename().string();
        if (!entry.is_symlink() && name.rfind(base + ".", 0) == 0)
          outputs[static_cast<std::size_t>(i)].push_back({name.substr(4), entry.file_size()});
      }
    }
    fs::remove_all(probe);
  }

  Series all[2], one[2];  // [0] one folder, [1] a folder per export
  std::vector<double> floor[2];
  bool identical = true;
  for (int round = 0; round < rounds; ++round) {
    for (const bool spread : {false, true}) {
      const int s = spread ? 1 : 0;
      const std::string layout = spread ? "-spread" : "-one";
      const fs::path a = fresh_folder(root, "all" + layout, source, count, spread);
      all[s].add(bench::run_timed(command(spread, false), a.string(), "/dev/null", "/dev/null", "/dev/null"));
      const fs::path f = fresh_folder(root, "floor" + layout, source, count, spread);
      floor[s].push_back(io_floor(f, count, spread, outputs, n));
      const fs::path o = fresh_folder(root, "j1" + layout, source, count, spread);
      one[s].add(bench::run_timed(command(spread, true), o.string(), "/dev/null", "/dev/null", "/dev/null"));
      if (round == 0) identical = identical && same_outputs(a, o);  // both ways write the same files
    }
  }
  for (const char* name : {"all-one", "floor-one", "j1-one", "all-spread", "floor-spread", "j1-spread"})
    fs::remove_all(root / name);

  const double f1 = median(floor[0]), f200 = median(floor[1]);
  const double a1 = median(all[0].seconds), a200 = median(all[1].seconds);
  const double j1 = median(one[0].seconds), j200 = median(one[1].seconds);
  const auto mib = [](long kib) { return static_cast<double>(kib) / 1024; };
  std::printf(
      "campaign: %d exports of 3 channels x %ld samples, %.0f MB in all; %u cores; fresh folders; median of %d "
      "rounds\n\n",
      count, samples, static_cast<double>(bytes) / 1e6, n, rounds);
  std::printf("| run | one folder (s) | a folder each (s) | one / each | peak memory (MiB) |\n");
  std::printf("|---|---|---|---|---|\n");
  std::printf("| parallel I/O floor (%u threads) | %.3f | %.3f | %.2f | |\n", n, f1, f200, f1 / f200);
  std::printf("| chansplit, all cores (%u workers) | %.3f | %.3f | %.2f | %.1f |\n", n, a1, a200, a1 / a200,
              mib(std::max(all[0].peak_kib, all[1].peak_kib)));
  std::printf("| chansplit -j 1 | %.3f | %.3f | %.2f | %.1f |\n", j1, j200, j1 / j200,
              mib(std::max(one[0].peak_kib, one[1].peak_kib)));
  std::printf(
      "\none folder, all cores: %.2f x a folder each (target at most 1.15: %s), %.2f x its I/O floor (target at most "
      "1.5: %s)\n",
      a1 / a200, a1 / a200 <= 1.15 ? "met" : "MISSED", a1 / f1, a1 / f1 <= 1.5 ? "met" : "MISSED");
  std::printf("all cores are %.1f times faster than -j 1 in one folder (%.2f x cores); the files of both are %s.\n",
              j1 / a1, j1 / a1 / n, identical ? "identical" : "DIFFERENT");
  return identical ? 0 : 1;
}
