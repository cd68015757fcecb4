// Output failures: refused creation, a disk that fills up part-way, a rename
// that fails. Each must name the file and the reason, end with status 1, and
// leave no half-written file under a final name and no temporary file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/run_conversion.hpp"
#include "support/export_builder.hpp"
#include "support/run_harness.hpp"

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <functional>

#include "support/temp_folder.hpp"
#endif

namespace chansplit {
namespace {

using Files = std::map<std::string, std::string>;
using Names = std::vector<std::string>;

const std::string two_sets = testing::export_text(
    {{.key = "HHZ", .samples = testing::ramp(1000)}, {.key = "HHN", .samples = testing::ramp(7, -3)}});

// A failing writer behind the file layer, at every point of the run's output:
// whatever is committed is complete, and the run says it failed.
TEST(FaultInjection, ADiskThatFillsUpAtAnyByte) {
  const Files clean = testing::run_export(two_sets).files;
  long long total = 0;
  for (const auto& [name, content] : clean) total += static_cast<long long>(content.size());
  for (long long budget = 0; budget < total; budget += 97) {
    SCOPED_TRACE(budget);
    const auto run = testing::run_export(two_sets, testing::MemoryFileSystem({.write_budget = budget}));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.errors.find(": No space left on device"), std::string::npos);
    for (const auto& [name, content] : run.files) EXPECT_EQ(content, clean.at(name)) << name;
    EXPECT_EQ(run.files.count("site.plp"), 0u);  // written last, so never complete here
    EXPECT_EQ(run.fs.open_outputs, 0);
  }
}

#ifndef _WIN32

// Runs the scenario in a child process: as the unprivileged user "nobody"
// when the tests run as root, since root passes every permission check.
// Limits set there (a file size limit) stay in the child.
bool in_child(const std::function<bool()>& scenario, bool unprivileged) {
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    if (unprivileged && geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
    _exit(scenario() ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool expect(bool holds, const std::string& what) {
  if (!holds) std::fprintf(stderr, "not as expected: %s\n", what.c_str());
  return holds;
}

struct DiskRun {
  int status;
  std::string errors;
};

DiskRun convert_in(const std::string& base) {
  DiskFileSystem disk;
  testing::ScriptedConsole console({base, ""});
  const int status = run_conversion(console, disk);
  return {status, console.errors};
}

std::string listed(const std::vector<std::string>& names) {
  std::string text;
  for (const auto& name : names) text += name + " ";
  return text;
}

class DiskFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    // Open to the unprivileged child, which makes its own folder inside.
    std::filesystem::permissions(root.path(""), std::filesystem::perms::all);
  }
  testing::TempFolder root;
  std::string work = root.path("work");
  std::string base = work + "/site";

  void prepare() const {
    std::filesystem::create_directory(work);
    std::ofstream(base + ".txt", std::ios::binary) << two_sets;
  }
};

TEST_F(DiskFaults, AReadOnlyFolder) {
  EXPECT_TRUE(in_child(
      [&] {
        prepare();
        chmod(work.c_str(), 0555);
        const DiskRun run = convert_in(base);
        chmod(work.c_str(), 0755);
        return expect(run.status == 1, "status 1") &&
               expect(run.errors == "cannot create " + base + ".par: Permission denied\n", run.errors) &&
               expect(root.names("work") == Names{"site.txt"}, listed(root.names("work")));
      },
      true));
}

TEST_F(DiskFaults, AnExistingReadOnlyFileIsNotReplaced) {
  EXPECT_TRUE(in_child(
      [&] {
        prepare();
        std::ofstream(base + ".HHZ") << "older";
        chmod((base + ".HHZ").c_str(), 0444);
        const DiskRun run = convert_in(base);
        std::ifstream kept(base + ".HHZ");
        std::string content;
        std::getline(kept, content);
        return expect(run.status == 1, "status 1") &&
               expect(run.errors == "cannot create " + base + ".HHZ: Permission denied\n", run.errors) &&
               expect(content == "older", content) &&
               expect(root.names("work") == Names{"site.HHZ", "site.txt"}, listed(root.names("work")));
      },
      true));
}

TEST_F(DiskFaults, AFileSizeLimitStopsAWritePartWay) {
  EXPECT_TRUE(in_child(
      [&] {
        prepare();
        std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG
        const rlimit limit{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        const DiskRun run = convert_in(base);
        return expect(run.status == 1, "status 1") &&
               expect(run.errors == "cannot write " + base + ".HHZ: File too large\n", run.errors) &&
               expect(root.names("work") == Names{"site.txt"}, listed(root.names("work")));
      },
      false));
}

TEST_F(DiskFaults, AFailingRenameAtTheEnd) {
  prepare();
  std::filesystem::create_directory(base + ".plp");  // in the way of the plot list
  const DiskRun run = convert_in(base);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.errors, "cannot replace " + base + ".plp: Is a directory\n");
  EXPECT_EQ(root.names("work"), (Names{"site.HHN", "site.HHZ", "site.par", "site.plp", "site.txt"}));
  EXPECT_TRUE(std::filesystem::is_directory(base + ".plp"));
}

#endif

}  // namespace
}  // namespace chansplit
