// Memory check of the release program on inputs that would need unbounded
// memory: /dev/zero as the export and as standard input, one very long line,
// an export with CR-only line ends, 800,000 runs of a stray sample line
// between two blocks; then memory that runs out as the conversion starts,
// and a set of 1,800,000 samples as a control. Each export is converted in
// the dialogue and again with the quick look drawn (`--plot site.txt`),
// which must stay as small, also for 2,000 sets of 1,200 samples, for
// 20,000 small sets and for sets whose header lines are 1 MB each, where
// the picture must stay under 1 MiB with its 36 panels. A day's export
// (3 x 8,640,000 samples) is converted alone, and with the picture and the
// report; a batch of 15 six-hour exports (3 x 2,160,000 samples each) in
// one folder at -j 15 must stay under 40 MiB. 40 sets with station texts
// of 1 MB, alone and with 30,000 runs of a stray sample line, are converted
// without and with --report, which may cost at most 4 MiB more. Each run is
// in its own folder
// under an address-space limit (as `ulimit -v`); its peak memory comes from
// wait4.
//   memory_check <chansplit> <scratch folder> [MB in the long line = 100]
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr long peak_limit_kib = 24 * 1024;
constexpr long batch_peak_limit_kib = 40 * 1024;
constexpr int batch_exports = 15;

// The exports of the cases, by what they hold.
enum class Input {
  dev_zero,
  small,
  long_line,
  cr_only,
  full_set,
  many_sets,
  very_many_sets,
  long_headers,
  stray_runs,
  day,
  batch,
  long_stations,
  long_stations_and_stray_runs
};

struct Case {
  std::string name;
  Input input;
  std::string answers;  // a file in the folder, or /dev/zero; empty: `arguments` instead of the dialogue
  long address_space_kib;
  int status;
  std::string message;  // a part of what stderr must say
  std::vector<std::string> arguments = {"--plot", "site.txt"};
  // The case before it is the same without --report, whose peak this one
  // may pass by at most report_cost_kib.
  bool without_report = false;
};

constexpr long report_cost_kib = 4 * 1024;

constexpr long picture_limit_bytes = 1 << 20;

// Blocks of the export format, with the given line end, written in pieces
// so that this driver stays small (a child's peak counts its start as a fork).
// `padding` bytes lengthen the station text and the first header line.
void write_export(std::FILE* out, const char* name, long samples, char line_end, long padding = 0,
                  int start_hour = 10) {
  std::fprintf(out, "StnLocChn: CHECK");
  for (long i = 0; i < padding; ++i) std::fputc('s', out);
  std::fprintf(out, "  00  %s%c", name, line_end);
  for (int line = 1; line <= 29; ++line) {
    if (line == 1 && padding > 0) {
      for (long i = 0; i < padding; ++i) std::fputc('h', out);
      std::fputc(line_end, out);
      continue;
    }
    switch (line) {
      case 16: std::fprintf(out, "Sample Rate (Hz): 100%c", line_end); break;
      case 23: std::fprintf(out, "Start Time: 2026-12-21_%02d:00:00.000%c", start_hour, line_end); break;
      case 24: {  // the time of the last sample, so the block's times agree with its count
        const long centis = samples > 0 ? samples - 1 : 0;
        const long seconds = centis / 100;
        std::fprintf(out, "End Time: 2026-12-21_%02ld:%02ld:%02ld.%03ld%c", start_hour + seconds / 3600,
                     seconds / 60 % 60, seconds % 60, centis % 100 * 10, line_end);
        break;
      }
      case 25: std::fprintf(out, "Number of Samples: %ld%c", samples, line_end); break;
      default: std::fprintf(out, "Header %d: memory check%c", line, line_end);
    }
  }
  for (long i = 0; i < samples; ++i)
    std::fprintf(out, (i % 5 == 4 || i == samples - 1) ? "%ld,%c" : "%ld, ", (i * 7919) % 1'000'000, line_end);
  if (samples % 5 == 0) std::fputc(line_end, out);
}

void write_long_line(std::FILE* out, long bytes) {
  const std::string piece(1 << 20, 'x');
  for (long left = bytes; left > 0; left -= static_cast<long>(piece.size()))
    std::fwrite(piece.data(), 1, static_cast<std::size_t>(std::min<long>(left, static_cast<long>(piece.size()))), out);
  std::fputc('\n', out);
}

std::string slurp(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: memory_check chansplit scratch-folder [MB in the long line]\n");
    return 2;
  }
  const std::string program = std::filesystem::absolute(argv[1]).string();
  const std::filesystem::path scratch = std::filesystem::absolute(argv[2]);
  const long line_mb = argc > 3 ? std::atol(argv[3]) : 100;
  std::filesystem::remove_all(scratch);

  const std::vector<Case> cases = {
      {"/dev/zero as the export", Input::dev_zero, "answers", 200000, 1, "site.txt line 1: longer than 1048576 bytes"},
      {"/dev/zero as standard input", Input::small, "/dev/zero", 200000, 1, "the base name is too long"},
      {"a line of " + std::to_string(line_mb) + " MB", Input::long_line, "answers", 200000, 1,
       "site.txt line 32: longer than"},
      {"CR-only line ends", Input::cr_only, "answers", 200000, 1, "lines seem to end in CR alone"},
      {"memory that runs out as the conversion starts", Input::small, "answers", 7000, 1,
       "cannot convert site.txt: out of memory"},
      {"a set of 1,800,000 samples (control)", Input::full_set, "answers", 200000, 0, ""},
      {"--plot: /dev/zero as the export", Input::dev_zero, "", 200000, 1, "site.txt line 1: longer than 1048576 bytes"},
      {"--plot: a line of " + std::to_string(line_mb) + " MB", Input::long_line, "", 200000, 1,
       "site.txt line 32: longer than"},
      {"--plot: CR-only line ends", Input::cr_only, "", 200000, 1, "lines seem to end in CR alone"},
      {"--plot: a set of 1,800,000 samples", Input::full_set, "", 200000, 0, ""},
      {"--plot: 2,000 sets of 1,200 samples", Input::many_sets, "", 200000, 0, ""},
      {"--plot: 20,000 sets of 3 samples", Input::very_many_sets, "", 200000, 0, ""},
      {"--plot: 40 sets with header lines of 1 MB", Input::long_headers, "", 200000, 0, ""},
      {"800,000 runs of a stray sample line between two blocks", Input::stray_runs, "answers", 200000, 1,
       "sample line stands outside any block"},
      {"a day: 3 sets of 8,640,000 samples", Input::day, "answers", 200000, 0, ""},
      {"--plot --report: a day: 3 sets of 8,640,000 samples",
       Input::day,
       "",
       200000,
       0,
       "",
       {"--plot", "--report", "report.json", "site.txt"}},
      {"-j 15: 15 exports of 3 sets of 2,160,000 samples in one folder", Input::batch, "", 2000000, 0, "", {}},
      {"40 sets with station texts of 1 MB", Input::long_stations, "", 200000, 0, "", {"site.txt"}},
      {"--report: 40 sets with station texts of 1 MB",
       Input::long_stations,
       "",
       200000,
       0,
       "",
       {"--report", "r.json", "site.txt"},
       true},
      {"the same and 30,000 runs of a stray sample line",
       Input::long_stations_and_stray_runs,
       "",
       200000,
       1,
       "sample line stands outside any block",
       {"site.txt"}},
      {"--report: the same and 30,000 runs of a stray sample line",
       Input::long_stations_and_stray_runs,
       "",
       200000,
       1,
       "sample line stands outside any block",
       {"--report", "r.json", "site.txt"},
       true},
  };
  long previous_peak_kib = 0;
  bool all_held = true;
  std::printf("| input | status | peak memory (MiB) | first message |\n|---|---|---|---|\n");
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const std::filesystem::path folder = scratch / std::to_string(i);
    std::filesystem::create_directories(folder);
    const std::string input = (folder / "site.txt").string();
    std::ofstream(folder / "answers") << "site\n\n";
    if (c.input == Input::dev_zero) {
      std::filesystem::create_symlink("/dev/zero", input);
    } else {
      std::FILE* out = std::fopen(input.c_str(), "wb");
      if (c.input == Input::long_line) {
        write_export(out, "AAA", 3, '\n');
        write_long_line(out, line_mb * 1'000'000);
        write_export(out, "BBB", 3, '\n');
      } else if (c.input == Input::cr_only) {
        write_export(out, "AAA", 1'800'000, '\r');
      } else if (c.input == Input::full_set) {
        write_export(out, "AAA", 1'800'000, '\n');
      } else if (c.input == Input::day || c.input == Input::batch) {
        const long samples = c.input == Input::day ? 8'640'000 : 2'160'000;
        for (const char* key : {"HHZ", "HHN", "HHE"}) write_export(out, key, samples, '\n', 0, 0);
      } else if (c.input == Input::stray_runs) {  // each run said, none held until the next header
        write_export(out, "AAA", 3, '\n');
        for (int run = 0; run < 800'000; ++run) std::fputs("1,\nx\n", out);
        write_export(out, "BBB", 3, '\n');
      } else if (c.input == Input::long_stations || c.input == Input::long_stations_and_stray_runs) {
        for (int set = 0; set < 40; ++set) {
          const char key[4] = {'K', static_cast<char>('A' + set / 26), static_cast<char>('A' + set % 26), 0};
          write_export(out, key, 1'200, '\n', 1'000'000);
          if (c.input == Input::long_stations_and_stray_runs && set == 0)
            for (int run = 0; run < 30'000; ++run) std::fputs("1,\nx\n", out);
        }
      } else if (c.input == Input::long_headers) {
        for (int set = 0; set < 40; ++set) {
          const char key[4] = {'K', static_cast<char>('A' + set / 26), static_cast<char>('A' + set % 26), 0};
          write_export(out, key, 1'200, '\n', 1'000'000);
        }
      } else if (c.input == Input::many_sets || c.input == Input::very_many_sets) {
        const bool many = c.input == Input::very_many_sets;
        // Keys of three letters or digits, but none that names one of the run's own files.
        constexpr char symbols[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        int written = 0;
        for (int number = 0; written < (many ? 20'000 : 2'000); ++number) {
          const char key[4] = {symbols[number % 36], symbols[number / 36 % 36], symbols[number / 1296 % 36], 0};
          const std::string name = key;
          if (name == "TXT" || name == "PAR" || name == "PLP" || name == "SVG") continue;
          write_export(out, key, many ? 3 : 1'200, '\n');
          ++written;
        }
      } else {
        write_export(out, "AAA", 3, '\n');
      }
      std::fclose(out);
    }
    std::vector<std::string> arguments = c.arguments;
    if (c.input == Input::batch) {  // copies of one export
      arguments = {"-j", std::to_string(batch_exports)};
      for (int copy = 0; copy < batch_exports; ++copy) {
        const std::string name = "site" + std::to_string(copy) + ".txt";
        std::filesystem::copy_file(input, folder / name);
        arguments.push_back(name);
      }
      std::filesystem::remove(input);
    }
    const std::string errors = (scratch / ("errors-" + std::to_string(i))).string();

    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
      if (chdir(folder.c_str()) != 0) _exit(126);
      const rlimit limit{static_cast<rlim_t>(c.address_space_kib) * 1024,
                         static_cast<rlim_t>(c.address_space_kib) * 1024};
      setrlimit(RLIMIT_AS, &limit);
      const int in = open(c.answers.empty() ? "/dev/null" : c.answers.c_str(), O_RDONLY);
      const int out = open("/dev/null", O_WRONLY);
      const int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (in < 0 || out < 0 || err < 0) _exit(126);
      dup2(in, 0);
      dup2(out, 1);
      dup2(err, 2);
      std::vector<char*> argv_of_child{const_cast<char*>("chansplit")};
      if (c.answers.empty())
        for (std::string& argument : arguments) argv_of_child.push_back(argument.data());
      argv_of_child.push_back(nullptr);
      execv(program.c_str(), argv_of_child.data());
      _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);

    const std::string said = slurp(errors);
    std::vector<std::string> temporaries;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      if (entry.path().extension() == ".tmp") temporaries.push_back(entry.path().filename().string());
    // The picture, where one is drawn: at most 1 MiB, and at most 36 panels.
    std::string picture_note;
    bool picture_held = true;
    const bool drawn = std::find(c.arguments.begin(), c.arguments.end(), "--plot") != c.arguments.end();
    if (c.answers.empty() && c.status == 0 && c.input != Input::batch && drawn) {
      const std::string picture = slurp((folder / "site.svg").string());
      int traces = 0;
      for (auto at = picture.find("stroke=\"#1f4e99\""); at != std::string::npos;
           at = picture.find("stroke=\"#1f4e99\"", at + 1))
        ++traces;
      const int expected_traces = c.input == Input::full_set ? 1 : c.input == Input::day ? 3 : 36;
      picture_held = picture.size() < static_cast<std::size_t>(picture_limit_bytes) && traces == expected_traces;
      picture_note =
          "site.svg " + std::to_string(picture.size() / 1024) + " KiB, " + std::to_string(traces) + " panels";
    }
    const bool exited = WIFEXITED(status);
    const bool held = exited && WEXITSTATUS(status) == c.status && said.find(c.message) != std::string::npos &&
                      (c.status == 0 || !said.empty()) &&
                      usage.ru_maxrss < (c.input == Input::batch ? batch_peak_limit_kib : peak_limit_kib) &&
                      temporaries.empty() && picture_held &&
                      (!c.without_report || usage.ru_maxrss <= previous_peak_kib + report_cost_kib);
    previous_peak_kib = usage.ru_maxrss;
    all_held = all_held && held;
    const std::string first_message = said.substr(0, said.find('\n'));
    std::printf("| %s | %s%d | %.1f | %s%s%s |%s\n", c.name.c_str(), exited ? "" : "signal ",
                exited ? WEXITSTATUS(status) : WTERMSIG(status), static_cast<double>(usage.ru_maxrss) / 1024,
                first_message.c_str(), first_message.empty() || picture_note.empty() ? "" : "; ", picture_note.c_str(),
                held ? "" : "  <- NOT AS EXPECTED");
    for (const auto& name : temporaries) std::printf("  left behind: %s\n", name.c_str());
    // The large files; the many data files of the many sets too.
    if (c.input != Input::dev_zero) std::filesystem::remove(input);
    if (c.input == Input::day || c.input == Input::batch) std::filesystem::remove_all(folder);
    if (c.input == Input::stray_runs) std::filesystem::remove(errors);
    if (c.input == Input::many_sets || c.input == Input::very_many_sets || c.input == Input::long_headers ||
        c.input == Input::long_stations || c.input == Input::long_stations_and_stray_runs)
      std::filesystem::remove_all(folder);
  }
  std::printf(
      "\n%s (peak memory must stay under %ld MiB, %ld MiB for the batch, and --report cost at most %ld MiB "
      "more)\n",
      all_held ? "all as expected" : "FAILED", peak_limit_kib / 1024, batch_peak_limit_kib / 1024,
      report_cost_kib / 1024);
  return all_held ? 0 : 1;
}
