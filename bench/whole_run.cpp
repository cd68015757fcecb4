// Whole-process benchmark: converts a generated export with chansplit and with
// the naive yardstick, alternating with a plain copy of the export (the floor),
// and reports median times, ratios, user CPU time (from wait4), samples per
// second and peak memory. chansplit converts into the same folder every round,
// which replaces the files of the round before, and also into a fresh folder,
// where every output is a new name.
//   whole_run <chansplit> <naive_convert> <make_export> [samples-per-channel] [rounds] [folder]
#include <sys/stat.h>
#include <unistd.h>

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

// Gives the full path with links resolved; realpath allocates the result itself, so it is copied
// into a string and freed here. The path must already exist, or the driver exits with the reason.
// Callers need full paths because run_timed changes into the child's folder before it starts the
// program, where a relative path would point elsewhere.
std::string absolute(const std::string& path) {
  char* resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr) {
    std::perror(path.c_str());
    std::exit(1);
  }
  std::string result = resolved;
  std::free(resolved);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: whole_run chansplit naive_convert make_export [samples] [rounds] [folder]\n");
    return 2;
  }
  const std::string chansplit = absolute(argv[1]), naive = absolute(argv[2]), make_export = absolute(argv[3]);
  const long samples = argc > 4 ? std::atol(argv[4]) : 1'800'000;
  const int rounds = argc > 5 ? std::atoi(argv[5]) : 7;
  const std::string folder = argc > 6 ? argv[6] : "bench-run";
  const std::string naive_folder = folder + "/naive";
  // The results go unchecked because a folder left by an earlier run is fine; if one could not be
  // made, the calls to absolute() below end the driver. The outer folder comes first, since mkdir
  // makes one level at a time.
  mkdir(folder.c_str(), 0755);
  mkdir(naive_folder.c_str(), 0755);
  const std::string full_folder = absolute(folder), naive_dir = absolute(naive_folder);

  // Both exports use three channels and seed 1. At the default 1,800,000 samples per channel, the
  // second has 600,000.
  bench::run_timed({make_export, "full.txt", std::to_string(samples), "3", "1"}, full_folder, "/dev/null", "/dev/null");
  bench::run_timed({make_export, "third.txt", std::to_string(samples / 3), "3", "1"}, full_folder, "/dev/null",
                   "/dev/null");
  // symlink refuses a name that exists, so the link of an earlier run goes first; on a first run
  // there is nothing to remove, which is fine.
  unlink((naive_dir + "/full.txt").c_str());
  if (symlink((full_folder + "/full.txt").c_str(), (naive_dir + "/full.txt").c_str()) != 0) return 1;
  // Each stream is a temporary that closes at the end of its statement, so the answers are on file
  // before a child reads them as standard input.
  std::ofstream(full_folder + "/answers-full") << "full\n\n";
  std::ofstream(full_folder + "/answers-third") << "third\n\n";
  std::ofstream(naive_dir + "/answers-full") << "full\n";

  // A fresh folder for every round, with a link to the export; the files of
  // the round before go to the disk before it is timed.
  const std::string fresh_folder = full_folder + "/fresh";
  // Called before each of the two fresh-folder runs in a round, so the second also creates new
  // names. The link target is a full path and therefore resolves from inside the folder.
  const auto make_fresh = [&] {
    std::filesystem::remove_all(fresh_folder);
    std::filesystem::create_directory(fresh_folder);
    std::filesystem::create_symlink(full_folder + "/full.txt", fresh_folder + "/full.txt");
    std::ofstream(fresh_folder + "/answers-full") << "full\n\n";
    sync();
  };

  std::vector<double> copy, fast, slow, third, fresh, fast_user, third_user, slow_user, fresh_user;
  std::vector<double> alone, alone_user, fresh_cpu, alone_cpu;
  long fast_peak = 0, third_peak = 0, slow_peak = 0, fresh_peak = 0, alone_peak = 0;
  for (int round = 0; round < rounds; ++round) {
    // The copy is timed twice a round, here and before the naive run, so its median rests on twice
    // as many values: 14 for 7 rounds.
    copy.push_back(bench::run_timed({"cat", "full.txt"}, full_folder, "/dev/null", "copy.txt").seconds);
    const Measure f = bench::run_timed({chansplit}, full_folder, "answers-full", "/dev/null");
    fast.push_back(f.seconds);
    fast_user.push_back(f.user_seconds);
    fast_peak = std::max(fast_peak, f.peak_kib);
    const Measure t = bench::run_timed({chansplit}, full_folder, "answers-third", "/dev/null");
    third.push_back(t.seconds);
    third_user.push_back(t.user_seconds);
    third_peak = std::max(third_peak, t.peak_kib);
    make_fresh();
    const Measure n = bench::run_timed({chansplit}, fresh_folder, "answers-full", "/dev/null");
    fresh.push_back(n.seconds);
    fresh_user.push_back(n.user_seconds);
    fresh_peak = std::max(fresh_peak, n.peak_kib);
    fresh_cpu.push_back(n.user_seconds + n.system_seconds);
    // The same on one thread: -j 1 is the conversion in order.
    make_fresh();
    // The export is named as an argument here, so standard input can be empty.
    const Measure o = bench::run_timed({chansplit, "-j", "1", "full.txt"}, fresh_folder, "/dev/null", "/dev/null");
    alone.push_back(o.seconds);
    alone_user.push_back(o.user_seconds);
    alone_cpu.push_back(o.user_seconds + o.system_seconds);
    alone_peak = std::max(alone_peak, o.peak_kib);
    copy.push_back(bench::run_timed({"cat", "full.txt"}, full_folder, "/dev/null", "copy.txt").seconds);
    const Measure s = bench::run_timed({naive}, naive_dir, "answers-full", "/dev/null");
    slow.push_back(s.seconds);
    slow_user.push_back(s.user_seconds);
    slow_peak = std::max(slow_peak, s.peak_kib);
  }

  // Compared once, after the last round. By then the fresh folder holds the files of the -j 1 run,
  // since make_fresh cleared those of the run before it; the folder must therefore stay until both
  // loops are done.
  bool identical = true;
  for (const char* name : {"full.HHZ", "full.HHN", "full.HHE", "full.par", "full.plp"})
    identical = identical && slurp(full_folder + "/" + name) == slurp(naive_dir + "/" + name);
  for (const char* name : {"full.HHZ", "full.HHN", "full.HHE", "full.par", "full.plp"})
    identical = identical && slurp(full_folder + "/" + name) == slurp(fresh_folder + "/" + name);
  std::filesystem::remove_all(fresh_folder);

  const double floor = median(copy), f = median(fast), s = median(slow), t = median(third);
  const double fu = median(fast_user), tu = median(third_user), su = median(slow_user);
  const double n = median(fresh), nu = median(fresh_user);
  const double total = 3.0 * static_cast<double>(samples);
  struct stat info {};
  stat((full_folder + "/full.txt").c_str(), &info);
  std::printf("export: 3 channels x %ld samples, %.1f MB; median of %d rounds\n\n", samples,
              static_cast<double>(info.st_size) / 1e6, rounds);
  std::printf("| run | time (s) | x copy floor | user CPU (s) | user ns/sample | samples/s | peak memory (MiB) |\n");
  std::printf("|---|---|---|---|---|---|---|\n");
  std::printf("| copy floor (cat) | %.3f | 1.0 | | | | |\n", floor);
  // `count` is the samples over all channels. With 5.4 million samples, 0.054 s of wall time and
  // 0.0432 s of user CPU give 100.0 M samples/s and 8.0 ns per sample.
  const auto row = [&](const char* name, double time, double user, double count, long peak) {
    std::printf("| %s | %.3f | %.1f | %.3f | %.1f | %.1f M | %.1f |\n", name, time, time / floor, user,
                user / count * 1e9, count / time / 1e6, static_cast<double>(peak) / 1024);
  };
  row("chansplit", f, fu, total, fast_peak);
  row("chansplit, into a fresh folder", n, nu, total, fresh_peak);
  row("chansplit -j 1 (one thread), into a fresh folder", median(alone), median(alone_user), total, alone_peak);
  // A third of the samples went in, so the per-sample figures divide by a third of the total.
  row("chansplit, a third of the export", t, tu, total / 3, third_peak);
  row("straightforward (getline, strtod, ofstream)", s, su, total, slow_peak);
  std::printf(
      "\nchansplit is %.1f times faster than the straightforward way; a third of the export takes "
      "%.2f of the time; the two programs' files are %s.\n",
      s / f, t / f, identical ? "identical" : "DIFFERENT");
  std::printf("CPU time (user + system) into a fresh folder: %.3f s, one thread %.3f s, %.2f times\n",
              median(fresh_cpu), median(alone_cpu), median(fresh_cpu) / median(alone_cpu));
  // The pass-or-fail target: chansplit's own CPU time per sample.
  const double user_ns = fu / total * 1e9;
  // Taken from the runs that replace their files, with the user time of all threads added up: at
  // 5.4 million samples, 9 ns allows 48.6 ms. A missed target is only printed; the exit status
  // depends on the files being identical.
  std::printf("user CPU per sample: %.1f ns, target at most 9 ns: %s\n", user_ns, user_ns <= 9 ? "met" : "MISSED");
  return identical ? 0 : 1;
}
