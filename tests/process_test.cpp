// The program as a process: signals part-way and at the closing question,
// standard streams that are closed or go away, and what reaches a terminal.
// Each run starts build/chansplit from this test program (so SIGINT is not
// inherited as ignored) in a fresh folder.
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "call/command_line.hpp"
#include "call/run_main.hpp"
#include "io/console.hpp"
#include "io/files.hpp"
#include "io/interruption.hpp"
#include "io/system_features.hpp"
#include "support/export_builder.hpp"
#include "support/program_without_root.hpp"
#include "support/run_harness.hpp"
#include "support/temp_folder.hpp"

namespace chansplit {
namespace {

using Names = std::vector<std::string>;

// A started program; one still running at the end of a test is killed, so
// that no test leaves a process behind.
struct Child {
  pid_t pid;
  bool reaped = false;

  // The wait status, or -1 if it is still running after `seconds`.
  int wait(double seconds) {
    for (int i = 0; i < seconds * 200; ++i) {
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) {
        reaped = true;
        return status;
      }
      usleep(5000);
    }
    return -1;
  }
  ~Child() {
    if (reaped) return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
};

// The program's own answer to a signal is under test, not what the test runner
// inherited: a runner started in the background of a script ignores SIGINT.
void default_signals() {
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) std::signal(signal_number, SIG_DFL);
}

// Starts the program in folder; `arrange` runs in the child first, to set up
// its descriptors and signals.
Child start(const std::string& folder, const std::function<void()>& arrange) {
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    if (chdir(folder.c_str()) != 0) _exit(126);
    default_signals();
    arrange();
    execl(CHANSPLIT_PROGRAM, "chansplit", static_cast<char*>(nullptr));
    _exit(127);
  }
  return Child{child};
}

// The same with arguments, and with another copy of the program where given.
Child start_with(const std::string& folder, const std::vector<std::string>& arguments,
                 const std::function<void()>& arrange, const std::string& program = CHANSPLIT_PROGRAM) {
  std::vector<char*> argv{const_cast<char*>("chansplit")};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    if (chdir(folder.c_str()) != 0) _exit(126);
    default_signals();
    arrange();
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  return Child{child};
}

// Root ignores permission bits: a child that must meet them runs as nobody.
void drop_root() {
  if (getuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) _exit(125);
}

// An exit status as a reader of the test's failure wants it.
std::string status_text(int status) {
  if (WIFSIGNALED(status)) return "ended by signal " + std::to_string(WTERMSIG(status));
  if (!WIFEXITED(status)) return "status " + std::to_string(status);
  const int code = WEXITSTATUS(status);
  const char* why = code == 125   ? " (the child could not drop root)"
                    : code == 126 ? " (the child could not set up its folder or streams)"
                    : code == 127 ? " (the program could not be started)"
                                  : "";
  return "exit " + std::to_string(code) + why;
}

void open_as(int fd, const std::string& path, int flags) {
  const int opened = open(path.c_str(), flags, 0644);
  if (opened < 0 || dup2(opened, fd) < 0) _exit(126);
  close(opened);
}

// A pipe whose ends do not leak into the child beyond the one it is given.
struct Pipe {
  int read_end = -1, write_end = -1;
  Pipe() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) std::abort();
    read_end = ends[0];
    write_end = ends[1];
  }
};

void write_all(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = write(fd, bytes.data() + done, bytes.size() - done);
    ASSERT_GT(put, 0);
    done += static_cast<std::size_t>(put);
  }
}

bool appears(const std::string& path, double seconds) {
  for (int i = 0; i < seconds * 200; ++i) {
    if (access(path.c_str(), F_OK) == 0) return true;
    usleep(5000);
  }
  return false;
}

// The files an in-memory run writes for the same export.
std::map<std::string, std::string> clean_files(const std::string& input) { return testing::run_export(input).files; }

void expect_only_complete_files(const testing::TempFolder& folder, const std::string& input, const Names& names) {
  EXPECT_EQ(folder.names(), names);
  const auto clean = clean_files(input);
  for (const std::string& name : names) {
    if (name != "site.txt") {
      EXPECT_EQ(folder.read(name), clean.at(name)) << name;
    }
  }
}

const std::string two_sets = testing::export_text(
    {{.key = "HHZ", .samples = testing::ramp(2000)}, {.key = "HHN", .samples = testing::ramp(7, -3)}});

// The export comes through a named pipe, so the signal arrives while the
// program waits for the rest of it: the first set is written, the control
// file's temporary is open, the second set is being gathered.
TEST(Process, ASignalPartWayThroughAnExport) {
  const std::string first = testing::export_text({{.key = "AAA", .samples = testing::ramp(500'000)}});
  const std::string rest = testing::block_text({.key = "BBB", .samples = testing::ramp(12)});
  for (const int signal_number : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal_number);
    testing::TempFolder folder, logs;
    folder.write("answers", "site\n\n");
    ASSERT_EQ(mkfifo(folder.path("site.txt").c_str(), 0600), 0);
    Child child = start(folder.path(""), [&] {
      open_as(0, "answers", O_RDONLY);
      open_as(1, "/dev/null", O_WRONLY);
      open_as(2, logs.path("errors"), O_WRONLY | O_CREAT);
    });
    // Without blocking, so a program that never opens the export cannot hang the test.
    int export_pipe = -1;
    for (int i = 0; i < 4000 && export_pipe < 0; ++i) {
      export_pipe = open(folder.path("site.txt").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (export_pipe < 0) usleep(5000);
    }
    ASSERT_GE(export_pipe, 0);
    fcntl(export_pipe, F_SETFL, 0);
    write_all(export_pipe, first + rest.substr(0, 300));
    ASSERT_TRUE(appears(folder.path("site.AAA"), 20));
    kill(child.pid, signal_number);
    int status = child.wait(10);
    close(export_pipe);  // should the signal have come just before the read began
    if (status == -1) status = child.wait(10);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << status;
    unlink(folder.path("answers").c_str());
    unlink(folder.path("site.txt").c_str());
    EXPECT_EQ(folder.names(), Names{"site.AAA"});
    EXPECT_EQ(folder.read("site.AAA"), clean_files(first).at("site.AAA"));
    EXPECT_EQ(logs.read("errors"),
              "chansplit: site.txt: interrupted in set BBB; its files from that set on are not written\n");
  }
}

// Opens the named pipe `path` for writing without blocking, so that a
// program that never opens it cannot hang the test; -1 if it never does.
int open_export_pipe(const std::string& path) {
  for (int i = 0; i < 4000; ++i) {
    const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      fcntl(fd, F_SETFL, 0);
      return fd;
    }
    usleep(5000);
  }
  return -1;
}

// Whether a thread of the process is blocked in read(2), as the reader is
// once the pipe is empty, within `seconds`: a signal sent earlier could find
// it still converting, and it would end the export the usual way.
bool waits_in_a_read(pid_t pid, int seconds) {
  for (int waited = 0; waited < seconds * 200; ++waited) {
    std::error_code gone;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", gone)) {
      std::ifstream call(task.path() / "syscall");
      std::string number;
      if (call >> number && number == std::to_string(SYS_read)) return true;
    }
    usleep(5000);
  }
  return false;
}

// The signal to the main thread alone, the one a worker waiting in a read
// would never see unless main passes it on.
bool signal_main_thread(pid_t pid, int signal_number) { return syscall(SYS_tgkill, pid, pid, signal_number) == 0; }

// The signal to a thread other than main, the one the dialogue reads on;
// false if there is none.
bool signal_other_thread(pid_t pid, int signal_number) {
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
    const pid_t thread = static_cast<pid_t>(std::stol(task.path().filename().string()));
    if (thread != pid) return syscall(SYS_tgkill, pid, thread, signal_number) == 0;
  }
  return false;
}

// How a test starts the program: with the export's name as an argument or
// typed, standard error to logs' "errors".
using Starter = std::function<Child(const std::string& folder, const testing::TempFolder& logs)>;

Child start_batch(const std::string& folder, const testing::TempFolder& logs) {
  return start_with(folder, {"site.txt"}, [&] {
    open_as(0, "/dev/null", O_RDONLY);
    open_as(1, "/dev/null", O_WRONLY);
    open_as(2, logs.path("errors"), O_WRONLY | O_CREAT);
  });
}

Child start_dialogue(const std::string& folder, const testing::TempFolder& logs) {
  logs.write("answers", "site\n\n");
  return start(folder, [&] {
    open_as(0, logs.path("answers"), O_RDONLY);
    open_as(1, "/dev/null", O_WRONLY);
    open_as(2, logs.path("errors"), O_WRONLY | O_CREAT);
  });
}

// A conversion whose reader waits on a named pipe that stays open, and the
// signal sent to a thread other than the reader, so that only a thread
// that passes it on ends the read: the process ends by the signal within a
// second, leaving the data file written before and no temporary.
void expect_a_quick_end(const Starter& start_program, const std::function<bool(pid_t, int)>& send,
                        const std::string& message) {
  const std::string first = testing::export_text({{.key = "AAA", .samples = testing::ramp(50'000)}});
  const std::string rest = testing::block_text({.key = "BBB", .samples = testing::ramp(12)});
  for (const int signal_number : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal_number);
    testing::TempFolder folder, logs;
    ASSERT_EQ(mkfifo(folder.path("site.txt").c_str(), 0600), 0);
    Child child = start_program(folder.path(""), logs);
    const int export_pipe = open_export_pipe(folder.path("site.txt"));
    ASSERT_GE(export_pipe, 0);
    write_all(export_pipe, first + rest.substr(0, 300));
    ASSERT_TRUE(appears(folder.path("site.AAA"), 20));
    ASSERT_TRUE(waits_in_a_read(child.pid, 20));
    EXPECT_TRUE(send(child.pid, signal_number));
    const int status = child.wait(1);
    close(export_pipe);
    EXPECT_TRUE(status != -1 && WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << status;
    if (status == -1) continue;
    unlink(folder.path("site.txt").c_str());
    EXPECT_EQ(folder.names(), Names{"site.AAA"});
    EXPECT_EQ(folder.read("site.AAA"), clean_files(first).at("site.AAA"));
    EXPECT_EQ(logs.read("errors"), message);
  }
}

TEST(Process, ASignalEndsAConversionWithinASecond) {
  const std::string message =
      "chansplit: site.txt: interrupted in set BBB; its files from that set on are not written\n";
  {
    SCOPED_TRACE("a batch, the signal to main");
    expect_a_quick_end(start_batch, signal_main_thread, message);
  }
  {
    SCOPED_TRACE("the dialogue, the signal to the watching thread");
    expect_a_quick_end(start_dialogue, signal_other_thread, message);
  }
}

// Whether a thread of the program waits in the opening of a named pipe for
// its writer; waits for that up to 20 s.
bool waits_for_a_writer(pid_t pid) {
  for (int i = 0; i < 4000; ++i) {
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
      std::ifstream wchan(task.path() / "wchan");
      std::string waits;
      if (std::getline(wchan, waits) && waits == "wait_for_partner") return true;
    }
    usleep(5000);
  }
  return false;
}

// An export on a named pipe nobody opens for writing: the signal ends the
// opening, and the export is said as stopped, not as a file that failed.
TEST(Process, ASignalWhileTheExportIsOpened) {
  for (const auto& [how, start_program] : {std::pair<const char*, Starter>{"a batch", start_batch},
                                           std::pair<const char*, Starter>{"the dialogue", start_dialogue}}) {
    for (const int signal_number : {SIGINT, SIGTERM}) {
      SCOPED_TRACE(std::string(how) + ", signal " + std::to_string(signal_number));
      testing::TempFolder folder, logs;
      ASSERT_EQ(mkfifo(folder.path("site.txt").c_str(), 0600), 0);
      Child child = start_program(folder.path(""), logs);
      ASSERT_TRUE(waits_for_a_writer(child.pid));
      kill(child.pid, signal_number);
      int status = child.wait(1);
      if (status == -1) {  // not ended: let the opening finish, so the test does not hang
        close(open_export_pipe(folder.path("site.txt")));
        status = child.wait(10);
        ADD_FAILURE() << "not ended within a second";
      }
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << status;
      unlink(folder.path("site.txt").c_str());
      EXPECT_EQ(folder.names(), Names{});
      EXPECT_EQ(logs.read("errors"),
                "chansplit: site.txt: interrupted before its first set; none of its files are written\n");
    }
  }
}

// A signal in a batch whose report goes to standard output: the JSON is
// still whole, and the export it stopped is "interrupted", with the sets it
// wrote and the line said on standard error as its problem.
TEST(Process, ASignalEndsTheReportWithTheExportItStopped) {
  const std::string first = testing::export_text({{.key = "AAA", .samples = testing::ramp(50'000)}});
  const std::string rest = testing::block_text({.key = "BBB", .samples = testing::ramp(12)});
  testing::TempFolder folder, logs;
  ASSERT_EQ(mkfifo(folder.path("site.txt").c_str(), 0600), 0);
  Child child = start_with(folder.path(""), {"--report", "-", "site.txt"}, [&] {
    open_as(0, "/dev/null", O_RDONLY);
    open_as(1, logs.path("report"), O_WRONLY | O_CREAT);
    open_as(2, logs.path("errors"), O_WRONLY | O_CREAT);
  });
  const int export_pipe = open_export_pipe(folder.path("site.txt"));
  ASSERT_GE(export_pipe, 0);
  write_all(export_pipe, first + rest.substr(0, 300));
  ASSERT_TRUE(appears(folder.path("site.AAA"), 20));
  kill(child.pid, SIGTERM);
  const int status = child.wait(10);
  close(export_pipe);
  EXPECT_TRUE(status != -1 && WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  const std::string said = "site.txt: interrupted in set BBB; its files from that set on are not written";
  EXPECT_EQ(logs.read("errors"), "chansplit: " + said + "\n");
  const auto report = nlohmann::json::parse(logs.read("report"), nullptr, false);
  ASSERT_FALSE(report.is_discarded()) << logs.read("report");
  ASSERT_EQ(report["exports"].size(), 1u);
  const auto& stopped = report["exports"][0];
  EXPECT_EQ(stopped["outcome"], "interrupted");
  ASSERT_EQ(stopped["sets"].size(), 1u);
  EXPECT_EQ(stopped["sets"][0]["key"], "AAA");
  EXPECT_EQ(stopped["sets"][0]["written"], true);
  ASSERT_EQ(stopped["problems"].size(), 1u);
  EXPECT_EQ(stopped["problems"][0]["kind"], "interrupted");
  EXPECT_EQ(stopped["problems"][0]["set"], "BBB");
  EXPECT_EQ(stopped["problems"][0]["message"], said);
}

// Some reads never return to a signal (a stalled network or FUSE mount);
// here none does, as the worker is never interrupted. After a second main
// removes the temporaries itself and ends by the signal.
void never_interrupt(NativeThread, int) {}

// In the dialogue the reader is main itself, which a signal to it would
// reach: a read that waits out every signal, as a stalled mount does, once
// the export has been read to its end. Creates `marker` as it begins to wait.
class StalledAtTheEnd final : public FileSystem {
 public:
  explicit StalledAtTheEnd(std::string marker) : marker_(std::move(marker)) {}
  std::unique_ptr<ByteSource> open_input(const std::string& name) override {
    return std::make_unique<Source>(disk_.open_input(name), marker_);
  }
  std::unique_ptr<OutputFile> create_output(const std::string& name) override { return disk_.create_output(name); }

 private:
  struct Source final : ByteSource {
    Source(std::unique_ptr<ByteSource> real, std::string marker) : real_(std::move(real)), marker_(std::move(marker)) {}
    std::size_t read(char* buffer, std::size_t size) override {
      const std::size_t got = real_->read(buffer, size);
      if (got == 0) close(open(marker_.c_str(), O_WRONLY | O_CREAT, 0644));
      while (got == 0) pause();
      return got;
    }
    std::unique_ptr<ByteSource> real_;
    std::string marker_;
  };
  DiskFileSystem disk_;
  std::string marker_;
};

// The program in a child of this test, so that a piece of it can be replaced.
Child start_in_child(const std::string& folder, const testing::TempFolder& logs,
                     const std::vector<std::string>& arguments, const std::function<void()>& replace,
                     FileSystem& files) {
  logs.write("answers", "site\n\n");
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    if (chdir(folder.c_str()) != 0) _exit(126);
    default_signals();
    open_as(0, logs.path("answers"), O_RDONLY);
    open_as(1, logs.path("transcript"), O_WRONLY | O_CREAT);
    open_as(2, logs.path("errors"), O_WRONLY | O_CREAT);
    install_interruption_handlers();
    replace();
    // Ends as the program's main ends: no exception unwinds into the test
    // runner's copy in this child, whose folders would go with it.
    StdConsole console;
    _exit(run_main(console, files, [&] { return MainCall{arguments, {.cores = 1}}; }));
  }
  return Child{child};
}

TEST(Process, ASignalEndsAConversionWhoseReadNeverReturns) {
  {
    SCOPED_TRACE("a batch");
    DiskFileSystem disk;
    expect_a_quick_end(
        [&](const std::string& folder, const testing::TempFolder& logs) {
          return start_in_child(
              folder, logs, {"site.txt"}, [] { replace_thread_interrupter(never_interrupt); }, disk);
        },
        signal_main_thread,
        "chansplit: site.txt: interrupted while its input did not move; its files not yet in place are not "
        "written\n");
  }
  SCOPED_TRACE("the dialogue");
  const std::string input = testing::export_text(
      {{.key = "AAA", .samples = testing::ramp(50'000)}, {.key = "BBB", .samples = testing::ramp(12)}});
  for (const int signal_number : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal_number);
    testing::TempFolder folder, logs;
    folder.write("site.txt", input);
    StalledAtTheEnd stalled(logs.path("stalled"));
    Child child = start_in_child(
        folder.path(""), logs, {}, [] {}, stalled);
    ASSERT_TRUE(appears(logs.path("stalled"), 20));
    kill(child.pid, signal_number);
    const int status = child.wait(1);
    EXPECT_TRUE(status != -1 && WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << status;
    EXPECT_EQ(folder.names(), (Names{"site.AAA", "site.txt"}));
    EXPECT_EQ(logs.read("errors"),
              "chansplit: interrupted while the input did not move; the files not yet in place are not written\n");
  }
}

// A worker whose read never returns: its export's record may still be
// written to, so the report names it alone, and is still a whole document.
TEST(Process, AReportWhoseExportsReadNeverReturns) {
  const std::string first = testing::export_text({{.key = "AAA", .samples = testing::ramp(50'000)}});
  const std::string rest = testing::block_text({.key = "BBB", .samples = testing::ramp(12)});
  testing::TempFolder folder, logs;
  ASSERT_EQ(mkfifo(folder.path("site.txt").c_str(), 0600), 0);
  DiskFileSystem disk;
  Child child = start_in_child(
      folder.path(""), logs, {"--report", "-", "site.txt"}, [] { replace_thread_interrupter(never_interrupt); }, disk);
  const int export_pipe = open_export_pipe(folder.path("site.txt"));
  ASSERT_GE(export_pipe, 0);
  write_all(export_pipe, first + rest.substr(0, 300));
  ASSERT_TRUE(appears(folder.path("site.AAA"), 20));
  EXPECT_TRUE(signal_main_thread(child.pid, SIGTERM));
  const int status = child.wait(2);
  close(export_pipe);
  EXPECT_TRUE(status != -1 && WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  const std::string said =
      "site.txt: interrupted while its input did not move; its files not yet in place are not written";
  EXPECT_EQ(logs.read("errors"), "chansplit: " + said + "\n");
  const auto report = nlohmann::json::parse(logs.read("transcript"), nullptr, false);
  ASSERT_FALSE(report.is_discarded()) << logs.read("transcript");
  ASSERT_EQ(report["exports"].size(), 1u);
  const auto& stopped = report["exports"][0];
  EXPECT_EQ(stopped["export"], "site.txt");
  EXPECT_EQ(stopped["outcome"], "interrupted");
  ASSERT_EQ(stopped["problems"].size(), 1u);
  EXPECT_EQ(stopped["problems"][0]["kind"], "interrupted");
  EXPECT_EQ(stopped["problems"][0]["message"], said);
}

// SIGKILL cannot be caught. In a fresh folder every output is an unnamed file
// until it is complete, so whenever the kill lands it leaves no temporary, and
// every final name present holds its whole file: killed while a set is still
// arriving (the control file and plot list are open then), and at moments
// spread over a conversion of three large sets.
TEST(Process, SigkillPartWayLeavesNoTemporary) {
  if (!CHANSPLIT_UNNAMED_FILES)
    GTEST_SKIP() << "this build has no unnamed files: SIGKILL may leave a named temporary, as the README says";
  const std::string first = testing::export_text({{.key = "AAA", .samples = testing::ramp(500'000)}});
  const std::string rest = testing::block_text({.key = "BBB", .samples = testing::ramp(12)});
  {
    testing::TempFolder folder;
    folder.write("answers", "site\n\n");
    ASSERT_EQ(mkfifo(folder.path("site.txt").c_str(), 0600), 0);
    Child child = start(folder.path(""), [&] {
      open_as(0, "answers", O_RDONLY);
      open_as(1, "/dev/null", O_WRONLY);
      open_as(2, "/dev/null", O_WRONLY);
    });
    const int export_pipe = open_export_pipe(folder.path("site.txt"));
    ASSERT_GE(export_pipe, 0);
    write_all(export_pipe, first + rest.substr(0, 300));
    ASSERT_TRUE(appears(folder.path("site.AAA"), 20));
    kill(child.pid, SIGKILL);
    EXPECT_EQ(child.wait(10), SIGKILL);
    close(export_pipe);
    unlink(folder.path("answers").c_str());
    unlink(folder.path("site.txt").c_str());
    EXPECT_EQ(folder.names(), Names{"site.AAA"});
    EXPECT_EQ(folder.read("site.AAA"), clean_files(first).at("site.AAA"));
  }

  const std::string input = testing::export_text({{.key = "HHZ", .samples = testing::ramp(600'000)},
                                                  {.key = "HHN", .samples = testing::ramp(600'000, -5)},
                                                  {.key = "HHE", .samples = testing::ramp(600'000, 3)}});
  const auto clean = clean_files(input);
  for (const int delay_ms : {2, 10, 25, 50, 80, 120, 180, 250}) {
    SCOPED_TRACE(delay_ms);
    testing::TempFolder folder;
    folder.write("site.txt", input);
    folder.write("answers", "site\n\n");
    Child child = start(folder.path(""), [&] {
      open_as(0, "answers", O_RDONLY);
      open_as(1, "/dev/null", O_WRONLY);
      open_as(2, "/dev/null", O_WRONLY);
    });
    usleep(static_cast<useconds_t>(delay_ms) * 1000);
    kill(child.pid, SIGKILL);
    child.wait(10);
    for (const std::string& name : folder.names()) {
      if (name == "site.txt" || name == "answers") continue;
      EXPECT_EQ(clean.count(name), 1u) << name;  // a temporary would not be among them
      if (clean.count(name) == 1) EXPECT_EQ(folder.read(name), clean.at(name)) << name;
    }
  }
}

// A conversion of two_sets given its base name, which then goes on to the
// closing question, its answer pipe still open; `arrange` runs in the child first.
Child start_at_closing_question(
    const testing::TempFolder& folder, Pipe& answers, const std::function<void()>& arrange = [] {}) {
  folder.write("site.txt", two_sets);
  Child child = start(folder.path(""), [&] {
    arrange();
    dup2(answers.read_end, 0);
    open_as(1, "/dev/null", O_WRONLY);
  });
  close(answers.read_end);
  write_all(answers.write_end, "site\n");
  return child;
}

TEST(Process, ASignalAtTheClosingQuestion) {
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal_number);
    testing::TempFolder folder;
    Pipe answers;
    Child child = start_at_closing_question(folder, answers);
    ASSERT_TRUE(appears(folder.path("site.plp"), 20));
    kill(child.pid, signal_number);
    int status = child.wait(10);
    close(answers.write_end);
    if (status == -1) status = child.wait(10);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << status;
    expect_only_complete_files(folder, two_sets, {"site.HHN", "site.HHZ", "site.par", "site.plp", "site.txt"});
  }
}

// A background job of a non-interactive shell inherits SIGINT as ignored.
TEST(Process, AnInheritedIgnoredSigintStaysIgnored) {
  testing::TempFolder folder;
  Pipe answers;
  Child child = start_at_closing_question(folder, answers, [] { std::signal(SIGINT, SIG_IGN); });
  ASSERT_TRUE(appears(folder.path("site.plp"), 20));
  kill(child.pid, SIGINT);
  EXPECT_EQ(child.wait(0.2), -1);  // still waiting for the answer
  write_all(answers.write_end, "\n");
  close(answers.write_end);
  const int status = child.wait(10);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// `chansplit | head -c 10`: the reader goes away after the prompt, and every
// later transcript line fails to be written.
TEST(Process, AReaderThatGoesAwayDoesNotStopTheConversion) {
  std::vector<testing::TestBlock> blocks;
  Names names{"site.par", "site.plp", "site.txt"};
  for (int set = 0; set < 40; ++set) {
    const std::string key = std::to_string(100 + set);
    blocks.push_back({.key = key, .samples = {1, 2, 3}});
    names.push_back("site." + key);
  }
  std::sort(names.begin(), names.end());
  const std::string input = testing::export_text(blocks);
  testing::TempFolder folder, logs;
  folder.write("site.txt", input);
  Pipe answers, transcript;
  Child child = start(folder.path(""), [&] {
    dup2(answers.read_end, 0);
    dup2(transcript.write_end, 1);
    open_as(2, logs.path("errors"), O_WRONLY | O_CREAT);
  });
  close(answers.read_end);
  close(transcript.write_end);
  char first[10];
  ASSERT_EQ(read(transcript.read_end, first, sizeof first), 10);
  close(transcript.read_end);
  write_all(answers.write_end, "site\n\n");
  close(answers.write_end);
  const int status = child.wait(20);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  expect_only_complete_files(folder, input, names);
  EXPECT_EQ(logs.read("errors"), "");
}

// Whether a thread of the program waits in a write to a full pipe; waits for
// that up to 20 s.
bool waits_in_a_pipe_write(pid_t pid) {
  const std::string waited = "pipe_write";  // anon_pipe_write on later kernels
  for (int i = 0; i < 4000; ++i) {
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
      std::ifstream wchan(task.path() / "wchan");
      std::string waits;
      if (std::getline(wchan, waits) && waits.size() >= waited.size() &&
          waits.compare(waits.size() - waited.size(), waited.size(), waited) == 0)
        return true;
    }
    usleep(5000);
  }
  return false;
}

// A pipe filled up, whose reader never reads: `chansplit ... | sleep 60`.
void fill(const Pipe& pipe) {
  const int flags = fcntl(pipe.write_end, F_GETFL);
  fcntl(pipe.write_end, F_SETFL, flags | O_NONBLOCK);
  const std::string block(4096, 'x');
  while (write(pipe.write_end, block.data(), block.size()) > 0) {
  }
  fcntl(pipe.write_end, F_SETFL, flags);
}

// A signal while the transcript, the report or the problems wait on a full
// pipe: the stuck write does not hold the process, which ends by the signal
// within 1.5 s, its finished files whole and no temporary left.
TEST(Process, ASignalEndsACallWhoseStandardOutputIsBlocked) {
  const std::string warned =
      testing::export_text({{.key = "AAA", .samples = {}, .count = "-5"}, {.key = "AAA", .samples = {7, 8}}});
  const struct {
    Names arguments;
    int blocked;  // the standard stream on the full pipe
    int signal_number;
  } cases[] = {
      {{"-o", "out", "a.txt", "b.txt"}, 1, SIGINT},
      {{"--report", "-", "a.txt", "b.txt"}, 1, SIGTERM},
      {{"-q", "a.txt", "b.txt"}, 2, SIGINT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    testing::TempFolder folder, logs;
    for (const char* name : {"a.txt", "b.txt"}) folder.write(name, warned);
    const Pipe full;
    fill(full);
    Child child = start_with(folder.path(""), c.arguments, [&] {
      open_as(0, "/dev/null", O_RDONLY);
      open_as(c.blocked == 1 ? 2 : 1, logs.path("other"), O_WRONLY | O_CREAT);
      if (dup2(full.write_end, c.blocked) < 0) _exit(126);
    });
    close(full.write_end);
    ASSERT_TRUE(waits_in_a_pipe_write(child.pid));
    const auto signalled = std::chrono::steady_clock::now();
    kill(child.pid, c.signal_number);
    const int status = child.wait(10);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count();
    close(full.read_end);
    EXPECT_TRUE(status != -1 && WIFSIGNALED(status) && WTERMSIG(status) == c.signal_number) << status;
    EXPECT_LT(seconds, 1.5);
    const std::string outputs = c.arguments[0] == "-o" ? "out/" : "";
    const std::string samples = clean_files(warned).at("site.AAA");
    for (const auto& entry : std::filesystem::directory_iterator(folder.path(outputs))) {
      const std::string name = entry.path().filename().string();
      EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
      if (entry.path().extension() == ".AAA") EXPECT_EQ(folder.read(outputs + name), samples) << name;
    }
    // The line that says why, after any problems said before.
    const std::string last =
        "chansplit: interrupted while standard output did not take what was written; the files "
        "not yet in place are not written\n";
    const std::string said = logs.read("other");
    if (c.blocked == 1)
      EXPECT_TRUE(said.size() >= last.size() && said.compare(said.size() - last.size(), last.size(), last) == 0)
          << said;
  }
}

// With --report -, standard output holds the call's result: a report it
// cannot take in full (a full disk) fails the call. The transcript's own
// failures do not.
TEST(Process, AReportStandardOutputCannotTakeFailsTheCall) {
  const std::string input = testing::export_text({{.key = "HHZ", .samples = {1, 2, 3}}});
  for (const bool report : {true, false}) {
    SCOPED_TRACE(report ? "report" : "transcript");
    testing::TempFolder folder, logs;
    folder.write("site.txt", input);
    Names arguments{"site.txt"};
    if (report) arguments.insert(arguments.begin(), {"--report", "-"});
    Child child = start_with(folder.path(""), arguments, [&] {
      open_as(0, "/dev/null", O_RDONLY);
      open_as(1, "/dev/full", O_WRONLY);
      open_as(2, logs.path("errors"), O_WRONLY | O_CREAT);
    });
    const int status = child.wait(20);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == (report ? 1 : 0)) << status;
    EXPECT_EQ(logs.read("errors"),
              report ? "chansplit: cannot write the report to standard output: No space left on device\n" : "");
    expect_only_complete_files(folder, input, {"site.HHZ", "site.par", "site.plp", "site.txt"});
  }
}

// Started with standard descriptors closed, the export and the outputs would
// take their numbers, and messages would go into the control file.
TEST(Process, ClosedStandardStreams) {
  const std::string warned =
      testing::export_text({{.key = "AAA", .samples = {}, .count = "-5"}, {.key = "AAA", .samples = {7, 8}}});
  const struct {
    std::vector<int> closed;
    int status;
    Names names;
  } cases[] = {
      {{1, 2}, 1, {"site.AAA", "site.par", "site.plp", "site.txt"}},
      {{2}, 1, {"site.AAA", "site.par", "site.plp", "site.txt"}},
      {{0, 1, 2}, 1, {"site.txt"}},  // no answer: nothing is converted
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.closed.size());
    testing::TempFolder folder, answers;
    folder.write("site.txt", warned);
    answers.write("answers", "site\n\n");
    Child child = start(folder.path(""), [&] {
      open_as(0, answers.path("answers"), O_RDONLY);
      open_as(1, "/dev/null", O_WRONLY);
      for (const int fd : c.closed) close(fd);
    });
    const int status = child.wait(20);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.status) << status;
    expect_only_complete_files(folder, warned, c.names);
  }
}

// Answers are read up to their line end, at most 4,096 bytes, so an endless
// standard input ends the run at once.
TEST(Process, AnEndlessStandardInput) {
  for (const std::string& answers : {std::string("/dev/zero"), std::string("long")}) {
    SCOPED_TRACE(answers);
    testing::TempFolder folder, logs;
    folder.write("site.txt", two_sets);
    logs.write("long", std::string(5000, 's') + "\n\n");
    Child child = start(folder.path(""), [&] {
      open_as(0, answers == "long" ? logs.path("long") : answers, O_RDONLY);
      open_as(1, "/dev/null", O_WRONLY);
      open_as(2, logs.path("errors"), O_WRONLY | O_CREAT);
    });
    const int status = child.wait(20);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_EQ(logs.read("errors"), "chansplit: the base name is too long (more than 4096 bytes)\n");
    EXPECT_EQ(folder.names(), Names{"site.txt"});
  }
}

// A card kept untouched (read-only): with an output folder, every file goes
// there, the folders on the way are created, and nothing appears beside the export.
// The program runs as nobody, for whom the permission bits hold.
TEST(Process, PrivilegedAnOutputFolderForAReadOnlyCard) {
  const testing::ProgramWithoutRoot program;
  if (program.path.empty()) GTEST_SKIP() << program.why_not;
  testing::TempFolder folder;
  ASSERT_EQ(chmod(folder.path("").c_str(), 0777), 0);
  ASSERT_EQ(mkdir(folder.path("card").c_str(), 0755), 0);
  folder.write("card/site.txt", two_sets);
  ASSERT_EQ(chmod(folder.path("card").c_str(), 0555), 0);
  const auto run = [&](const std::vector<std::string>& arguments, const std::string& errors = "/dev/null") {
    Child child = start_with(
        folder.path(""), arguments,
        [&] {
          drop_root();
          open_as(0, "/dev/null", O_RDONLY);
          open_as(1, "/dev/null", O_WRONLY);
          open_as(2, errors, O_WRONLY | O_CREAT | O_TRUNC);
        },
        program.path);
    return child.wait(20);
  };
  int status = run({"card/site.txt"});  // the card is read-only indeed
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status_text(status);
  status = run({"-o", "converted/day 1", "card/site.txt"});
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status_text(status);
  EXPECT_EQ(folder.names("card"), Names{"site.txt"});
  EXPECT_EQ(folder.names(), (Names{"card", "converted"}));
  EXPECT_EQ(folder.names("converted/day 1"), (Names{"site.HHN", "site.HHZ", "site.par", "site.plp"}));
  EXPECT_EQ(folder.read("converted/day 1/site.par"), clean_files(two_sets).at("site.par"));
  // A check there says what the conversion would meet, with its status.
  testing::TempFolder logs;
  ASSERT_EQ(chmod(logs.path("").c_str(), 0777), 0);
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"card/site.txt"}, std::vector<std::string>{"-o", "card/new", "card/site.txt"}}) {
    std::string said[2];
    for (const bool check : {false, true}) {
      std::vector<std::string> call = arguments;
      if (check) call.insert(call.begin(), "--check");
      SCOPED_TRACE(call.front() + " " + call.back());
      status = run(call, logs.path(check ? "checked" : "converted"));
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status_text(status);
      said[check] = logs.read(check ? "checked" : "converted");
    }
    EXPECT_EQ(said[1], said[0]);
    EXPECT_NE(said[1], "");
  }
  EXPECT_EQ(folder.names("card"), Names{"site.txt"});
}

// Runs the program with the given export and answers; gives what reached
// standard error and standard output (a file, or a terminal when asked).
struct Shown {
  std::string errors, transcript;
};

Shown shown(const std::string& input, const std::string& answers, bool terminal) {
  testing::TempFolder folder, logs;
  folder.write("site.txt", input);
  logs.write("answers", answers);
  int master = -1;
  std::string slave;
  if (terminal) {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) std::abort();
    slave = ptsname(master);
  }
  Child child = start(folder.path(""), [&] {
    open_as(0, logs.path("answers"), O_RDONLY);
    open_as(1, terminal ? slave : logs.path("transcript"), O_WRONLY | O_CREAT | O_NOCTTY);
    open_as(2, logs.path("errors"), O_WRONLY | O_CREAT);
  });
  Shown result;
  int status = -1;
  for (int i = 0; i < 4000 && status == -1; ++i) {
    status = child.wait(0.005);
    if (terminal) {  // read as it comes, so a full terminal buffer never blocks the program
      char buffer[4096];
      pollfd ready{master, POLLIN, 0};
      while (poll(&ready, 1, 0) > 0 && (ready.revents & POLLIN)) {
        const ssize_t got = read(master, buffer, sizeof buffer);
        if (got <= 0) break;
        result.transcript.append(buffer, static_cast<std::size_t>(got));
      }
    }
  }
  EXPECT_TRUE(WIFEXITED(status)) << status;
  if (terminal) {
    close(master);
  } else {
    result.transcript = logs.read("transcript");
  }
  result.errors = logs.read("errors");
  return result;
}

TEST(Process, ControlBytesFromTheExportOrTheNameAreShownAsHex) {
  const std::string input = testing::export_text({{.key = "a\x01"
                                                          "b",
                                                   .samples = {1}},
                                                  {.key = "HHZ", .samples = {2}, .station = "S\x1b[2J1  00  "}});
  for (const bool terminal : {false, true}) {
    SCOPED_TRACE(terminal);
    const Shown run = shown(input, "site\n\n", terminal);
    EXPECT_NE(run.errors.find("set a\\x01b is not written"), std::string::npos) << run.errors;
    EXPECT_EQ(run.errors.find_first_of("\x01\x1b"), std::string::npos);
    // The transcript keeps the export's bytes in a file, not on a terminal.
    EXPECT_NE(run.transcript.find(terminal ? "Taurus data    S\\x1b[2J1  00  HHZStart"
                                           : "Taurus data    S\x1b[2J1  00  HHZStart"),
              std::string::npos)
        << run.transcript;
    if (terminal) {
      EXPECT_EQ(run.transcript.find('\x1b'), std::string::npos);
    }
  }
  const Shown named = shown(input, "no\x1b]0;title\x07such\n\n", false);
  EXPECT_EQ(named.errors, "chansplit: the base name holds the byte \\x1b, which the parameter files cannot hold\n");
}

// What a terminal shows of the dialogue in `folder` while keys are typed:
// each entry's keys once what is shown holds its text. The status is -1
// where the program still waits after 10 s.
struct TerminalRun {
  std::string shown;
  int status = -1;
  std::size_t typed = 0;  // entries typed
};
TerminalRun dialogue_on_a_terminal(const testing::TempFolder& folder, const testing::TempFolder& logs,
                                   const std::vector<std::pair<std::string, std::string>>& keys_after) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  EXPECT_TRUE(master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0);
  const std::string terminal = ptsname(master);
  Child child = start(folder.path(""), [&] {
    open_as(0, terminal, O_RDWR | O_NOCTTY);
    open_as(1, terminal, O_RDWR | O_NOCTTY);
    open_as(2, logs.path("errors"), O_WRONLY | O_CREAT);
  });
  TerminalRun run;
  const auto read_shown = [&] {
    char buffer[4096];
    pollfd ready{master, POLLIN, 0};
    while (poll(&ready, 1, 0) > 0 && (ready.revents & POLLIN)) {
      const ssize_t got = read(master, buffer, sizeof buffer);
      if (got <= 0) break;
      run.shown.append(buffer, static_cast<std::size_t>(got));
    }
  };
  for (int i = 0; i < 2000 && run.status == -1; ++i) {
    read_shown();
    if (run.typed < keys_after.size() && run.shown.find(keys_after[run.typed].first) != std::string::npos)
      write_all(master, keys_after[run.typed++].second);
    run.status = child.wait(0.005);
  }
  read_shown();  // what the program wrote just before it ended
  close(master);
  return run;
}

const std::string dialogue_prompt = "Name des Datenfiles *.txt, nur *:     ";

// Ctrl-D at the prompt of a terminal: the dialogue ends at once, without
// the closing question, and nothing is converted.
TEST(Process, TheEndOfTheInputAtThePromptOfATerminal) {
  testing::TempFolder folder, logs;
  folder.write("site.txt", two_sets);
  // The terminal's end of input, as Ctrl-D gives it.
  const TerminalRun run = dialogue_on_a_terminal(folder, logs, {{dialogue_prompt, "\x04"}});
  EXPECT_EQ(run.typed, 1u) << run.shown;
  EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 1) << run.status;
  EXPECT_EQ(run.shown, dialogue_prompt + "\r\n");
  EXPECT_EQ(logs.read("errors"), "chansplit: the input ended before a base name was given\n");
  EXPECT_EQ(folder.names(), Names{"site.txt"});
}

// A name typed without a line end, then Ctrl-D twice (the first hands over
// the name, the second ends the input): the export is converted, and the
// closing question, which no answer can reach, does not wait.
TEST(Process, TheEndOfTheInputAfterANameOnATerminal) {
  testing::TempFolder folder, logs;
  folder.write("site.txt", two_sets);
  const TerminalRun run = dialogue_on_a_terminal(folder, logs, {{dialogue_prompt, "site\x04"}, {"site", "\x04"}});
  EXPECT_EQ(run.typed, 2u) << run.shown;
  EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.status << "\n" << run.shown;
  const std::string end = "Parameter file for WINPLOT was built:    site.plp\r\nok?   \r\n";
  EXPECT_TRUE(run.shown.size() > end.size() && run.shown.ends_with(end)) << run.shown;
  EXPECT_EQ(logs.read("errors"), "");
  const Names names = folder.names();
  EXPECT_NE(std::find(names.begin(), names.end(), "site.par"), names.end()) << run.shown;
}

// What was typed, as the program gets it from a shell, on real files: a base
// name with a line break or an escape is refused before anything is created,
// as an argument and in the dialogue; a cluster of options is named as typed.
TEST(Process, NamesAsTyped) {
  const auto run = [](const testing::TempFolder& folder, const testing::TempFolder& logs,
                      const std::vector<std::string>& arguments, const std::string& answers) {
    logs.write("answers", answers);
    const auto arrange = [&] {
      open_as(0, logs.path("answers"), O_RDONLY);
      open_as(1, "/dev/null", O_WRONLY);
      open_as(2, logs.path("errors"), O_WRONLY | O_CREAT | O_TRUNC);
    };
    Child child = arguments.empty() ? start(folder.path(""), arrange) : start_with(folder.path(""), arguments, arrange);
    return child.wait(20);
  };
  for (const std::string& base : {std::string("new\nline"), std::string("esc\x1b[2J")}) {
    SCOPED_TRACE(base);
    const std::string shown = base.find('\n') != std::string::npos ? "\\x0a" : "\\x1b";
    testing::TempFolder folder, logs;
    folder.write(base + ".txt", two_sets);
    int status = run(folder, logs, {base + ".txt"}, "");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    std::string typed = base + ".txt";
    typed.replace(3, 1, shown);  // the byte is the fourth of both names
    EXPECT_EQ(logs.read("errors"), "chansplit: " + typed + ": the name holds the byte " + shown +
                                       ", which the parameter files cannot hold; it is not converted\n");
    EXPECT_EQ(folder.names(), Names{base + ".txt"});
    if (base.find('\n') != std::string::npos) continue;  // a typed line cannot hold a line break
    status = run(folder, logs, {}, base + "\n\n");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_EQ(logs.read("errors"),
              "chansplit: the base name holds the byte " + shown + ", which the parameter files cannot hold\n");
    EXPECT_EQ(folder.names(), Names{base + ".txt"});
  }
  testing::TempFolder folder, logs;
  folder.write("site.txt", two_sets);
  const int status = run(folder, logs, {"-q.txt"}, "");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
  EXPECT_EQ(logs.read("errors"),
            "chansplit: unknown option -. in -q.txt\n"
            "chansplit: Usage: chansplit [OPTIONS] EXPORT...  (chansplit --help tells more)\n");
  EXPECT_EQ(folder.names(), Names{"site.txt"});
}

}  // namespace
}  // namespace chansplit
