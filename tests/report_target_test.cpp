// The report's path as the program meets it on real files: a named pipe,
// a link, a folder, a socket, standard output by its /dev name, and a folder
// that cannot take the report, which must not leave the output folders it
// would have used. Each call is the program itself, run by sh in a fresh
// folder.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/export_builder.hpp"
#include "support/temp_folder.hpp"

namespace chansplit {
namespace {

using Names = std::vector<std::string>;

const std::string one_set = testing::export_text({{.key = "HHZ", .samples = testing::ramp(7)}});

// Runs `script` with sh in `folder`, $P the program; its exit status (-1
// where it did not end by itself), its error stream in `errors`.
int sh(const testing::TempFolder& folder, const std::string& script, std::string* errors = nullptr) {
  folder.write(".script", "P='" + std::string(CHANSPLIT_PROGRAM) + "'\n" + script + "\n");
  const int status = std::system(("cd '" + folder.path("") + "' && sh .script 2> .errors").c_str());
  if (errors) *errors = folder.read(".errors");
  std::filesystem::remove(folder.path(".script"));
  std::filesystem::remove(folder.path(".errors"));
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool is_report(const std::string& text) {
  const auto json = nlohmann::json::parse(text, nullptr, false);
  return !json.is_discarded() && json.contains("chansplit") && json["exports"].size() == 1;
}

mode_t kind_of(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 ? info.st_mode & S_IFMT : 0;
}

// A named pipe with a reader, and a link to a file elsewhere: the pipe is
// written into, never replaced; the link's target is replaced in its own
// folder, and the link stays a link.
TEST(ReportTarget, ANamedPipeAndALinkStayWhatTheyAre) {
  testing::TempFolder folder;
  folder.write("site.txt", one_set);
  std::string errors;
  EXPECT_EQ(
      sh(folder, "mkfifo r.fifo && { cat r.fifo > got.json & } && $P -q --report r.fifo site.txt; s=$?; wait; exit $s",
         &errors),
      0)
      << errors;
  EXPECT_EQ(kind_of(folder.path("r.fifo")), S_IFIFO);
  EXPECT_TRUE(is_report(folder.read("got.json"))) << folder.read("got.json");

  std::filesystem::create_directories(folder.path("real"));
  folder.write("real/r.json", "an earlier report");
  std::filesystem::create_symlink("real/r.json", folder.path("link.json"));
  EXPECT_EQ(sh(folder, "$P -q --report link.json site.txt", &errors), 0) << errors;
  EXPECT_EQ(kind_of(folder.path("link.json")), S_IFLNK);
  EXPECT_TRUE(is_report(folder.read("real/r.json"))) << folder.read("real/r.json");
  EXPECT_EQ(folder.names("real"), Names{"r.json"});  // no temporary left beside it
}

// Standard output by its name is a pipe here: the report is written into
// it beside the transcript, which only "-" replaces.
TEST(ReportTarget, DevStdoutKeepsTheTranscript) {
  testing::TempFolder folder;
  folder.write("site.txt", one_set);
  std::string errors;
  EXPECT_EQ(sh(folder, "$P --report /dev/stdout site.txt | cat > both.txt", &errors), 0) << errors;
  const std::string both = folder.read("both.txt");
  EXPECT_NE(both.find("samples read from file site.txt"), std::string::npos) << both;
  const std::size_t json = both.find("{\"chansplit\"");
  ASSERT_NE(json, std::string::npos) << both;
  // The report is one JSON value; the transcript may follow it.
  std::istringstream rest(both.substr(json));
  nlohmann::json report;
  rest >> report;
  EXPECT_EQ(report["exports"].size(), 1u) << both;

  // Standard output a file the shell opened: the report goes through that
  // descriptor beside the transcript; the file is neither replaced nor
  // written over from its start.
  folder.write("out.txt", "");
  const auto inode = [&] {
    struct stat info {};
    return stat(folder.path("out.txt").c_str(), &info) == 0 ? info.st_ino : 0;
  };
  const auto before = inode();
  EXPECT_EQ(sh(folder, "$P --report /dev/stdout site.txt > out.txt", &errors), 0) << errors;
  EXPECT_EQ(inode(), before);
  const std::string out = folder.read("out.txt");
  const std::size_t report_at = out.find("{\"chansplit\"");
  ASSERT_NE(report_at, std::string::npos) << out;
  EXPECT_NE(out.find("samples read from file site.txt"), std::string::npos) << out;
  std::istringstream written(out.substr(report_at));
  written >> report;
  EXPECT_EQ(report["exports"].size(), 1u) << out;
}

// What cannot take a report is a usage error before anything is written;
// so is a report that is an export through a link.
TEST(ReportTarget, WhatCannotTakeAReportIsAUsageError) {
  testing::TempFolder folder;
  folder.write("site.txt", one_set);
  std::filesystem::create_directories(folder.path("folder.json"));
  std::filesystem::create_symlink("nowhere/r.json", folder.path("dangling.json"));
  std::filesystem::create_symlink("site.txt", folder.path("export.json"));
  const int listening = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socket_path = folder.path("socket.json");
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, socket_path.c_str());
  ASSERT_EQ(bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
  const Names before = folder.names();
  const struct {
    std::string report, message;
  } cases[] = {
      {"folder.json",
       "the report folder.json is a folder: it can be a file, a character device such as /dev/null, "
       "a named pipe, or - for standard output"},
      {"dangling.json", "the report dangling.json is a link that leads nowhere"},
      {"socket.json", "the report socket.json is a socket"},
      {"export.json", "the report export.json would replace the export site.txt"},
  };
  for (const auto& [report, message] : cases) {
    SCOPED_TRACE(report);
    std::string errors;
    EXPECT_EQ(sh(folder, "$P -q --report " + report + " site.txt", &errors), 2);
    EXPECT_NE(errors.find("chansplit: " + message), std::string::npos) << errors;
    EXPECT_EQ(folder.names(), before);
    EXPECT_EQ(folder.read("site.txt"), one_set);
  }
  close(listening);
}

// The program reporting into the named pipe r.fifo of `folder`.
pid_t report_into_the_pipe(const testing::TempFolder& folder) {
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    if (chdir(folder.path("").c_str()) != 0) _exit(126);
    signal(SIGINT, SIG_DFL);
    execl(CHANSPLIT_PROGRAM, "chansplit", "-q", "--report", "r.fifo", "site.txt", static_cast<char*>(nullptr));
    _exit(127);
  }
  return child;
}

// Whether one of the child's threads comes to wait in the kernel function
// named `wait` (its wchan) within 20 s.
bool comes_to_wait_in(pid_t child, const std::string& wait) {
  for (int i = 0; i < 4000; ++i) {
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(child) + "/task")) {
      std::ifstream wchan(task.path() / "wchan");
      std::string waits;
      if (std::getline(wchan, waits) && waits.find(wait) != std::string::npos) return true;
    }
    usleep(5000);
  }
  return false;
}

// SIGINT to the child; its wait status, which must show the signal within 1.5 s.
int interrupted(pid_t child) {
  kill(child, SIGINT);
  int status = -1;
  for (int i = 0; i < 300 && waitpid(child, &status, WNOHANG) != child; ++i) usleep(5000);
  if (!WIFSIGNALED(status)) {
    ADD_FAILURE() << "not ended by the signal within 1.5 s";
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  return status;
}

// A named pipe that nobody reads: the opening waits, and a signal ends it
// with nothing written.
TEST(ReportTarget, ASignalEndsTheWaitForTheReportsReader) {
  testing::TempFolder folder;
  folder.write("site.txt", one_set);
  ASSERT_EQ(mkfifo(folder.path("r.fifo").c_str(), 0600), 0);
  const pid_t child = report_into_the_pipe(folder);
  EXPECT_TRUE(comes_to_wait_in(child, "wait_for_partner"));
  const int status = interrupted(child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
  EXPECT_EQ(folder.names(), (Names{"r.fifo", "site.txt"}));
}

// A reader that holds a named pipe open but never reads: once the pipe is
// full the report's write waits, and a signal still ends the call.
TEST(ReportTarget, ASignalEndsAReportWriteNobodyReads) {
  testing::TempFolder folder;
  std::vector<testing::TestBlock> blocks;
  for (const char* key : {"HHZ", "HHN", "HHE", "BHZ", "BHN", "BHE"})  // a report far larger than a pipe holds
    blocks.push_back({.key = key, .samples = testing::ramp(2), .station = std::string(60'000, 'S') + "  00  "});
  folder.write("site.txt", testing::export_text(blocks));
  ASSERT_EQ(mkfifo(folder.path("r.fifo").c_str(), 0600), 0);
  const int reader = open(folder.path("r.fifo").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const pid_t child = report_into_the_pipe(folder);
  EXPECT_TRUE(comes_to_wait_in(child, "pipe_write"));
  const int status = interrupted(child);
  close(reader);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
  for (const std::string& name : folder.names()) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
}

// Output folders the call makes and leaves empty are removed at its end,
// deepest first: a report that cannot be written (its folder is missing,
// or is a file) converts nothing and makes nothing, and an export that
// cannot be read leaves no folder it would have filled, nor does one in a
// subfolder kept under -o with -r. A folder that was there already stays.
TEST(ReportTarget, NothingIsMadeForNothing) {
  testing::TempFolder folder;
  folder.write("site.txt", one_set);
  std::filesystem::create_directories(folder.path("there"));
  std::filesystem::create_directories(folder.path("tree/sub"));
  folder.write("tree/sub/empty.txt", "no block here\n");
  const struct {
    std::string call, message;
  } cases[] = {
      {"$P -q --report nowhere/r.json -o made/deep/ site.txt", "cannot create nowhere/r.json"},
      {"$P -q --report site.txt/r.json -o made/deep/ site.txt", "cannot create site.txt/r.json"},
      {"$P -q -o made/deep/ missing.txt", "missing.txt"},
      {"$P -q -o there/made/ missing.txt", "missing.txt"},
      {"$P -q -r -o made/ tree/", "tree/sub/empty.txt: no data block found"},
  };
  for (const auto& [call, message] : cases) {
    SCOPED_TRACE(call);
    std::string errors;
    EXPECT_EQ(sh(folder, call, &errors), 1) << errors;
    EXPECT_NE(errors.find(message), std::string::npos) << errors;
    EXPECT_EQ(folder.names(), (Names{"site.txt", "there", "tree"}));
    EXPECT_EQ(folder.names("there"), Names{});
  }
  // A report inside the output folder it makes.
  std::string errors;
  EXPECT_EQ(sh(folder, "$P -q --report made/r.json -o made/ site.txt", &errors), 0) << errors;
  EXPECT_EQ(folder.names("made"), (Names{"r.json", "site.HHZ", "site.par", "site.plp"}));
}

}  // namespace
}  // namespace chansplit
