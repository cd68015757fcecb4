// Memory check of the release program on inputs that would need unbounded
// memory: /dev/zero as the export and as standard input, one very long line,
// an export with CR-only line ends; then a store that cannot be mapped, and
// a full-size set as a control. Each run is in its own folder under an
// address-space limit (as `ulimit -v`); its peak memory comes from wait4.
//   memory_check <chansplit> <scratch folder> [MB in the long line = 100]
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr long peak_limit_kib = 24 * 1024;

struct Case {
  std::string name;
  std::string answers;  // a file in the folder, or /dev/zero
  long address_space_kib;
  int status;
  std::string message;  // a part of what stderr must say
};

// Blocks of the export format, with the given line end, written in pieces
// so that this driver stays small (a child's peak counts its start as a fork).
void write_export(std::FILE* out, const char* name, long samples, char line_end) {
  std::fprintf(out, "StnLocChn: CHECK  00  %s%c", name, line_end);
  for (int line = 1; line <= 29; ++line) {
    switch (line) {
      case 16: std::fprintf(out, "Sample Rate (Hz): 100%c", line_end); break;
      case 23: std::fprintf(out, "Start Time: 2026-12-21_10:00:00.000%c", line_end); break;
      case 24: {  // the time of the last sample, so the block's times agree with its count
        const long centis = samples > 0 ? samples - 1 : 0;
        const long seconds = centis / 100;
        std::fprintf(out, "End Time: 2026-12-21_%02ld:%02ld:%02ld.%03ld%c", 10 + seconds / 3600, seconds / 60 % 60,
                     seconds % 60, centis % 100 * 10, line_end);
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
      {"/dev/zero as the export", "answers", 200000, 1, "site.txt line 1: longer than 1048576 bytes"},
      {"/dev/zero as standard input", "/dev/zero", 200000, 1, "the base name is too long"},
      {"a line of " + std::to_string(line_mb) + " MB", "answers", 200000, 1, "site.txt line 32: longer than"},
      {"CR-only line ends", "answers", 200000, 1, "lines seem to end in CR alone"},
      {"a store that cannot be mapped", "answers", 12000, 1, "cannot convert site.txt: out of memory"},
      {"a set of 1,800,000 samples (control)", "answers", 200000, 0, ""},
  };
  bool all_held = true;
  std::printf("| input | status | peak memory (MiB) | first message |\n|---|---|---|---|\n");
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const std::filesystem::path folder = scratch / std::to_string(i);
    std::filesystem::create_directories(folder);
    const std::string input = (folder / "site.txt").string();
    std::ofstream(folder / "answers") << "site\n\n";
    if (i == 0) {
      std::filesystem::create_symlink("/dev/zero", input);
    } else {
      std::FILE* out = std::fopen(input.c_str(), "wb");
      if (i == 2) {
        write_export(out, "AAA", 3, '\n');
        write_long_line(out, line_mb * 1'000'000);
        write_export(out, "BBB", 3, '\n');
      } else if (i == 3) {
        write_export(out, "AAA", 1'800'000, '\r');
      } else if (i == 5) {
        write_export(out, "AAA", 1'800'000, '\n');
      } else {
        write_export(out, "AAA", 3, '\n');
      }
      std::fclose(out);
    }
    const std::string errors = (scratch / ("errors-" + std::to_string(i))).string();

    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
      if (chdir(folder.c_str()) != 0) _exit(126);
      const rlimit limit{static_cast<rlim_t>(c.address_space_kib) * 1024,
                         static_cast<rlim_t>(c.address_space_kib) * 1024};
      setrlimit(RLIMIT_AS, &limit);
      const int in = open(c.answers.c_str(), O_RDONLY);
      const int out = open("/dev/null", O_WRONLY);
      const int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (in < 0 || out < 0 || err < 0) _exit(126);
      dup2(in, 0);
      dup2(out, 1);
      dup2(err, 2);
      execl(program.c_str(), "chansplit", static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);

    const std::string said = slurp(errors);
    std::vector<std::string> temporaries;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      if (entry.path().extension() == ".tmp") temporaries.push_back(entry.path().filename().string());
    const bool exited = WIFEXITED(status);
    const bool held = exited && WEXITSTATUS(status) == c.status && said.find(c.message) != std::string::npos &&
                      (c.status == 0 || !said.empty()) && usage.ru_maxrss < peak_limit_kib && temporaries.empty();
    all_held = all_held && held;
    const std::string first_message = said.substr(0, said.find('\n'));
    std::printf("| %s | %s%d | %.1f | %s |%s\n", c.name.c_str(), exited ? "" : "signal ",
                exited ? WEXITSTATUS(status) : WTERMSIG(status), static_cast<double>(usage.ru_maxrss) / 1024,
                first_message.c_str(), held ? "" : "  <- NOT AS EXPECTED");
    for (const auto& name : temporaries) std::printf("  left behind: %s\n", name.c_str());
    if (i != 0) std::filesystem::remove(input);  // the large ones
  }
  std::printf("\n%s (peak memory must stay under %ld MiB)\n", all_held ? "all as expected" : "FAILED",
              peak_limit_kib / 1024);
  return all_held ? 0 : 1;
}
