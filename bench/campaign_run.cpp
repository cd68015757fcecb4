// Campaign benchmark: many exports in one folder converted by one chansplit
// with all cores and with -j 1, against the floor of copying the same files
// with as many parallel cat processes as cores. Rounds alternate the three,
// and every run writes into a fresh folder: replacing the files of an earlier
// run would make the file system wait inside rename, which measures the file
// system rather than chansplit; for the same reason the disk catches up
// before each run.
//   campaign_run <chansplit> <make_export> [exports] [samples-per-channel] [rounds] [folder]
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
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

// A fresh folder with a link to every export.
fs::path fresh_folder(const fs::path& root, const std::string& name, const fs::path& source,
                      const std::vector<std::string>& exports) {
  const fs::path folder = root / name;
  fs::remove_all(folder);
  fs::create_directories(folder);
  for (const auto& e : exports) fs::create_symlink(source / e, folder / e);
  // The earlier runs' files go to the disk now, not while this run is timed.
  sync();
  return folder;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: campaign_run chansplit make_export [exports] [samples] [rounds] [folder]\n");
    return 2;
  }
  const std::string chansplit = fs::canonical(argv[1]).string(), make_export = fs::canonical(argv[2]).string();
  const int count = argc > 3 ? std::atoi(argv[3]) : 200;
  const long samples = argc > 4 ? std::atol(argv[4]) : 60'000;
  const int rounds = argc > 5 ? std::atoi(argv[5]) : 21;
  const fs::path root = fs::absolute(argc > 6 ? argv[6] : "campaign-run");
  const fs::path source = root / ("exports-" + std::to_string(samples));
  fs::create_directories(source);
  const unsigned n = cores();

  std::vector<std::string> exports;
  std::uintmax_t bytes = 0;
  for (int i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "e%03d.txt", i);
    exports.push_back(name);
    if (!fs::exists(source / name))
      bench::run_timed({make_export, name, std::to_string(samples), "3", std::to_string(i + 1)}, source.string(),
                       "/dev/null", "/dev/null", "/dev/null");
    bytes += fs::file_size(source / name);
  }
  std::vector<std::string> all_cores{chansplit}, one_core{chansplit, "-j", "1"};
  all_cores.insert(all_cores.end(), exports.begin(), exports.end());
  one_core.insert(one_core.end(), exports.begin(), exports.end());
  // The floor: every export copied once, by as many cat processes at a time as cores.
  const std::string chunk = std::to_string((count + n - 1) / n);
  const std::string copy_all = "ls *.txt | xargs -P " + std::to_string(n) + " -n " + chunk +
                               " sh -c 'for f do cat \"$f\" > \"$f.copy\"; done' sh";

  std::vector<double> all, one, copy;
  long all_peak = 0, one_peak = 0;
  bool identical = true;
  for (int round = 0; round < rounds; ++round) {
    const fs::path a = fresh_folder(root, "all", source, exports);
    const Measure m = bench::run_timed(all_cores, a.string(), "/dev/null", "/dev/null", "/dev/null");
    all.push_back(m.seconds);
    all_peak = std::max(all_peak, m.peak_kib);

    const fs::path c = fresh_folder(root, "copy", source, exports);
    copy.push_back(bench::run_timed({"sh", "-c", copy_all}, c.string(), "/dev/null", "/dev/null", "/dev/null").seconds);

    const fs::path o = fresh_folder(root, "one", source, exports);
    const Measure s = bench::run_timed(one_core, o.string(), "/dev/null", "/dev/null", "/dev/null");
    one.push_back(s.seconds);
    one_peak = std::max(one_peak, s.peak_kib);

    if (round == 0) {  // both ways write the same files
      for (const auto& entry : fs::directory_iterator(a))
        if (!entry.is_symlink()) identical = identical && slurp(entry.path()) == slurp(o / entry.path().filename());
    }
  }
  for (const char* name : {"all", "copy", "one"}) fs::remove_all(root / name);

  const double f = median(copy), t_all = median(all), t_one = median(one);
  std::printf("campaign: %d exports of 3 channels x %ld samples, %.0f MB in all; %u cores; median of %d rounds\n\n",
              count, samples, static_cast<double>(bytes) / 1e6, n, rounds);
  std::printf("| run | time (s) | x copy floor | exports/s | peak memory (MiB) |\n");
  std::printf("|---|---|---|---|---|\n");
  std::printf("| copy floor (%u parallel cat) | %.3f | 1.0 | %.0f | |\n", n, f, count / f);
  std::printf("| chansplit, all cores (%u workers) | %.3f | %.1f | %.0f | %.1f |\n", n, t_all, t_all / f, count / t_all,
              static_cast<double>(all_peak) / 1024);
  std::printf("| chansplit -j 1 | %.3f | %.1f | %.0f | %.1f |\n", t_one, t_one / f, count / t_one,
              static_cast<double>(one_peak) / 1024);
  std::printf("\nall cores are %.1f times faster than -j 1 (%.2f x cores); the files of both are %s.\n", t_one / t_all,
              t_one / t_all / n, identical ? "identical" : "DIFFERENT");
  return identical ? 0 : 1;
}
