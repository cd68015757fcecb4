// Output failures: refused creation, a disk that fills up part-way, a rename
// that fails. Each must name the file and the reason, end with status 1, and
// leave no half-written file under a final name and no temporary file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "call/dialogue.hpp"
#include "conversion/run_conversion.hpp"
#include "support/export_builder.hpp"
#include "support/output_namings.hpp"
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

// The fil lines of a control file, one a line.
std::string fil_lines(const std::string& control_file) {
  std::string lines;
  for (std::size_t at = control_file.find("fil  "); at != std::string::npos; at = control_file.find("fil  ", at + 1))
    lines += control_file.substr(at, control_file.find('\n', at) + 1 - at);
  return lines;
}

// A failing writer behind the file layer, at every point of the run's output:
// whatever is committed is complete, the control file names exactly the data
// files written, and the run says it failed.
TEST(FaultInjection, ADiskThatFillsUpAtAnyByte) {
  const Files clean = testing::run_export(two_sets).files;
  long long total = 0;
  for (const auto& [name, content] : clean) total += static_cast<long long>(content.size());
  for (long long budget = 0; budget < total; budget += 97) {
    SCOPED_TRACE(budget);
    const auto run = testing::run_export(two_sets, testing::MemoryFileSystem({.write_budget = budget}));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.errors.find(": No space left on device"), std::string::npos);
    std::string written_fil_lines;
    for (const auto& [name, content] : run.files) {
      if (name == "site.par" || name == "site.plp") continue;
      EXPECT_EQ(content, clean.at(name)) << name;
    }
    // HHZ comes before HHN in the export and in the control file.
    for (const char* key : {"HHZ", "HHN"})
      if (run.files.count(std::string("site.") + key))
        written_fil_lines += std::string("fil  site.") + key + " sitew." + key + "\n";
    if (run.files.count("site.par")) EXPECT_EQ(fil_lines(run.files.at("site.par")), written_fil_lines);
    EXPECT_EQ(run.fs.open_outputs, 0);
  }
}

// A data file that cannot be written in the middle of a run: that set is
// refused with no trace, and the run goes on with the next.
TEST(FaultInjection, AFailingDataFileInTheMiddleOfARun) {
  const std::string three_sets = testing::export_text({{.key = "HHZ", .samples = testing::ramp(10)},
                                                       {.key = "HHN", .samples = testing::ramp(10, 5)},
                                                       {.key = "HHE", .samples = testing::ramp(10, -5)}});
  const Files clean = testing::run_export(three_sets).files;
  for (const bool at_commit : {false, true}) {
    SCOPED_TRACE(at_commit);
    testing::Faults faults;
    (at_commit ? faults.refuse_commit : faults.refuse_create).insert("site.HHN");
    const auto run = testing::run_export(three_sets, testing::MemoryFileSystem(faults));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.errors,
              at_commit ? "site.txt line 34: cannot replace site.HHN: Input/output error; set HHN is not written\n"
                        : "site.txt line 34: cannot create site.HHN: Permission denied; set HHN is not written\n");
    EXPECT_EQ(run.files.at("site.HHZ"), clean.at("site.HHZ"));
    EXPECT_EQ(run.files.at("site.HHE"), clean.at("site.HHE"));
    EXPECT_EQ(run.files.count("site.HHN"), 0u);
    EXPECT_EQ(run.files.at("site.par"), "fil  site.HHZ sitew.HHZ\nfil  site.HHE sitew.HHE\n" +
                                            clean.at("site.par").substr(clean.at("site.par").find("twi")));
    EXPECT_EQ(run.files.at("site.plp"), "1, 2, 30, 20, 0, 0.8; \nsitew.HHZ\nsitew.HHE\n");
    EXPECT_NE(run.transcript.find("Taurus data    STN01  00  HHNEnd"), std::string::npos) << run.transcript;
    EXPECT_EQ(run.transcript.find("written into file site.HHN"), std::string::npos);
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

DiskRun convert_in(const std::string& base, OutputNaming naming) {
  DiskFileSystem disk(naming);
  testing::ScriptedConsole console({base, ""});
  const int status = run_dialogue(console, disk);
  return {status, console.errors};
}

std::string listed(const std::vector<std::string>& names) {
  std::string text;
  for (const auto& name : names) text += name + " ";
  return text;
}

// Each on every way an output gets its name: linked by either form, copied
// where the link is refused, a named temporary.
class DiskFaults : public ::testing::TestWithParam<OutputNaming> {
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

INSTANTIATE_TEST_SUITE_P(Each, DiskFaults, ::testing::ValuesIn(testing::output_namings()), testing::naming_name);

TEST_P(DiskFaults, AReadOnlyFolder) {
  EXPECT_TRUE(in_child(
      [&] {
        prepare();
        chmod(work.c_str(), 0555);
        const DiskRun run = convert_in(base, GetParam());
        chmod(work.c_str(), 0755);
        return expect(run.status == 1, "status 1") &&
               expect(run.errors ==
                          "cannot create " + base + ".par: Permission denied; nothing of " + base + ".txt is written\n",
                      run.errors) &&
               expect(root.names("work") == Names{"site.txt"}, listed(root.names("work")));
      },
      true));
}

TEST_P(DiskFaults, AnExistingReadOnlyFileIsNotReplaced) {
  EXPECT_TRUE(in_child(
      [&] {
        prepare();
        std::ofstream(base + ".HHZ") << "older";
        chmod((base + ".HHZ").c_str(), 0444);
        const DiskRun run = convert_in(base, GetParam());
        std::ifstream kept(base + ".HHZ");
        std::string content;
        std::getline(kept, content);
        return expect(run.status == 1, "status 1") &&
               expect(run.errors == base + ".txt line 1: cannot create " + base +
                                        ".HHZ: Permission denied; set HHZ is not written\n",
                      run.errors) &&
               expect(content == "older", content) &&
               expect(root.names("work") == Names{"site.HHN", "site.HHZ", "site.par", "site.plp", "site.txt"},
                      listed(root.names("work")));
      },
      true));
}

TEST_P(DiskFaults, AFileSizeLimitStopsAWritePartWay) {
  EXPECT_TRUE(in_child(
      [&] {
        prepare();
        std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG
        const rlimit limit{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        const DiskRun run = convert_in(base, GetParam());
        return expect(run.status == 1, "status 1") &&
               expect(run.errors ==
                          base + ".txt line 1: cannot write " + base + ".HHZ: File too large; set HHZ is not written\n",
                      run.errors) &&
               expect(root.names("work") == Names{"site.HHN", "site.par", "site.plp", "site.txt"},
                      listed(root.names("work")));
      },
      false));
}

TEST_P(DiskFaults, AFailingRenameAtTheEnd) {
  prepare();
  std::filesystem::create_directory(base + ".plp");  // in the way of the plot list
  const DiskRun run = convert_in(base, GetParam());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.errors, "cannot replace " + base + ".plp: Is a directory; not written: " + base + ".plp\n");
  EXPECT_EQ(root.names("work"), (Names{"site.HHN", "site.HHZ", "site.par", "site.plp", "site.txt"}));
  EXPECT_TRUE(std::filesystem::is_directory(base + ".plp"));
}

// A folder in the way of one data file: the other sets and both parameter
// files are written, and the run says what it could not write.
TEST_P(DiskFaults, AFolderNamedAsADataFile) {
  prepare();
  std::ofstream(base + ".txt", std::ios::binary) << testing::export_text(
      {{.key = "HHZ", .samples = {1}}, {.key = "HHN", .samples = {2}}, {.key = "HHE", .samples = {3}}});
  std::filesystem::create_directory(base + ".HHN");
  const DiskRun run = convert_in(base, GetParam());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.errors,
            base + ".txt line 32: cannot replace " + base + ".HHN: Is a directory; set HHN is not written\n");
  EXPECT_EQ(root.names("work"), (Names{"site.HHE", "site.HHN", "site.HHZ", "site.par", "site.plp", "site.txt"}));
  EXPECT_TRUE(std::filesystem::is_directory(base + ".HHN"));
  EXPECT_EQ(fil_lines(testing::with_lf(testing::file_bytes(base + ".par"))),
            "fil  " + base + ".HHZ " + base + "w.HHZ\nfil  " + base + ".HHE " + base + "w.HHE\n");
}

#endif

}  // namespace
}  // namespace chansplit
