// The program on folders that only root can make: a bind mount of a folder,
// an exFAT card (which ignores case, and whose FUSE driver gives each
// spelling of a name its own inode) and device files. Each scenario runs as
// a shell script in a mount namespace of its own, so whatever it mounts is
// gone with it; the card is mounted by support/exfat_card.hpp, of which even
// a killed test leaves nothing. The suites' names start with
// "Privileged": the build labels them `privileged`, and each skips with its
// reason where the machine cannot run it.
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/exfat_card.hpp"
#include "support/export_builder.hpp"
#include "support/program_without_root.hpp"
#include "support/temp_folder.hpp"

namespace chansplit {
namespace {

std::string quoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// What each call of the program gave.
struct Calls {
  std::vector<int> status;
  std::vector<std::string> err;
};

// Why a scenario cannot run here; empty where it can.
std::string cannot_run(bool card) {
  if (geteuid() != 0) return "not root";
  if (std::system("unshare -m --propagation private true >/dev/null 2>&1") != 0)
    return "no mount namespace of its own (unshare -m)";
  if (card && std::system("command -v mkfs.exfat >/dev/null && command -v mount.exfat-fuse >/dev/null") != 0)
    return "no exfatprogs or exfat-fuse";
  return {};
}

// Runs `setup` in `folder`, then each of `calls` (a shell line in which $P
// is the program), keeping its status and error stream, then `teardown`;
// all in a mount namespace of its own. `skip` says why, where setup fails.
Calls in_own_mounts(const testing::TempFolder& folder, const std::string& setup, const std::vector<std::string>& calls,
                    const std::string& teardown, std::string& skip) {
  std::string script = "cd " + quoted(folder.path("")) + " || exit 90\nP=" + quoted(CHANSPLIT_PROGRAM) + "\n";
  script += "trap " + quoted(teardown) + " EXIT\n";
  script += "{\n" + setup + "\n} > setup.log 2>&1 || exit 91\n";
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const std::string n = std::to_string(i);
    script += "(cd card 2>/dev/null; " + calls[i] + ") > " + n + ".out 2> " + n + ".err; echo $? > " + n + ".status\n";
  }
  folder.write("scenario.sh", script);
  const int status = std::system(("unshare -m --propagation private sh " + folder.path("scenario.sh")).c_str());
  Calls result;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 91) {
    skip = "cannot set up: " + folder.read("setup.log");
    return result;
  }
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const std::string status_text = folder.read(std::to_string(i) + ".status");
    result.status.push_back(status_text.empty() ? -1 : std::stoi(status_text));
    result.err.push_back(folder.read(std::to_string(i) + ".err"));
  }
  return result;
}

const std::string one_set = testing::export_text({{.key = "HHZ", .samples = testing::ramp(7)}});

// A set whose key is "txt" writes BASE.txt: the export itself, under any spelling.
const std::string with_txt_set = testing::export_text(
    {{.key = "HHZ", .samples = testing::ramp(7)}, {.key = "txt", .samples = testing::ramp(5, 100)}});

// x with key "y.z" and x.y with key "z" both write x.y.z.
void related_exports(const testing::TempFolder& folder, const std::string& inside) {
  folder.write(inside + "x.txt", testing::export_text({{.key = "y.z", .samples = testing::ramp(5)}}));
  folder.write(inside + "x.y.txt", testing::export_text({{.key = "z", .samples = testing::ramp(7, 50)}}));
}

// A bind mount shows the folder under another path: the same inode, so
// the report, the related exports and a second spelling of one export are
// all found as the one folder they are.
TEST(PrivilegedMount, ABindMountIsTheFolderItShows) {
  if (const std::string why = cannot_run(false); !why.empty()) GTEST_SKIP() << why;
  testing::TempFolder folder;
  std::filesystem::create_directories(folder.path("field"));
  std::filesystem::create_directories(folder.path("alias"));
  folder.write("field/site.txt", one_set);
  related_exports(folder, "field/");
  std::string skip;
  const Calls calls =
      in_own_mounts(folder, "mount --bind field alias",
                    {"$P --report alias/site.txt field/site.txt", "$P --report alias/site.par field/site.txt",
                     "$P -q field/x.txt alias/x.y.txt", "$P -q field/site.txt alias/site.txt alias/site",
                     "$P -q -o alias/ field/site.txt"},
                    "umount alias", skip);
  if (!skip.empty()) GTEST_SKIP() << skip;
  ASSERT_EQ(calls.status.size(), 5u);

  EXPECT_EQ(calls.status[0], 2) << calls.err[0];
  EXPECT_NE(calls.err[0].find("the report alias/site.txt would replace the export field/site.txt"), std::string::npos)
      << calls.err[0];
  EXPECT_EQ(calls.status[1], 2) << calls.err[1];
  EXPECT_NE(calls.err[1].find("the report alias/site.par could be one of the files that converting field/site.txt"),
            std::string::npos)
      << calls.err[1];

  // One after the other: x's set y.z is written, x.y's set z is refused.
  EXPECT_EQ(calls.status[2], 1) << calls.err[2];
  EXPECT_NE(calls.err[2].find("would replace field/x.y.z, written for field/x.txt"), std::string::npos) << calls.err[2];
  const std::string written = folder.read("field/x.y.z");  // x's samples 1-5, not x.y's 50-56
  EXPECT_NE(written.find(" 5."), std::string::npos) << written;
  EXPECT_EQ(written.find(" 50."), std::string::npos) << written;

  EXPECT_EQ(calls.status[3], 0) << calls.err[3];
  EXPECT_NE(calls.err[3].find("alias/site.txt: the same export as field/site.txt, given before; it is converted once"),
            std::string::npos)
      << calls.err[3];

  // -o into the export's own folder under the other path: as beside it.
  EXPECT_EQ(calls.status[4], 0) << calls.err[4];
  EXPECT_EQ(folder.read("field/site.txt"), one_set);
  EXPECT_EQ(folder.names("alias"), std::vector<std::string>{});  // the mount is gone, and nothing under it
}

// An exFAT card, made and mounted by the test through exfat-fuse: FIELD/
// and field/ are one folder with different inodes, and so are SITE.TXT and
// site.txt.
TEST(PrivilegedMount, TheSpellingsOfANameOnAnExfatCard) {
  if (const std::string why = cannot_run(true); !why.empty()) GTEST_SKIP() << why;
  testing::TempFolder folder;
  std::filesystem::create_directories(folder.path("card"));
  std::filesystem::create_directories(folder.path("kept"));
  folder.write("site.txt", with_txt_set);
  folder.write("one.txt", one_set);
  related_exports(folder, "");
  // Mounted in this process's own mount namespace, which the scenario's
  // namespace copies; nothing of it outlives the test (support/exfat_card.hpp).
  const testing::ExfatCard card(folder);
  if (!card.refusal().empty()) GTEST_SKIP() << "no exFAT card: " << card.refusal();
  const std::string setup = "mkdir card/field && cp site.txt one.txt x.txt x.y.txt card/field/";
  const std::string keep =
      "; s=$?; cp -r field/. ../kept/; rm -f field/site.HHZ field/site.par field/site.plp; exit $s";
  std::string skip;
  const Calls calls =
      in_own_mounts(folder, setup,
                    {"$P -q -o ./FIELD/ field/site.txt" + keep, "$P --report FIELD/ONE.TXT field/one.txt",
                     "$P --report FIELD/one.hhz field/one.txt", "$P -q field/one.txt FIELD/one.txt Field/ONE.TXT",
                     "$P -q field/x.txt FIELD/x.y.txt"},
                    "true", skip);
  if (!skip.empty()) GTEST_SKIP() << skip;
  ASSERT_EQ(calls.status.size(), 5u);

  // The set txt would be written over the export: refused, the export kept.
  EXPECT_EQ(calls.status[0], 1) << calls.err[0];
  EXPECT_NE(calls.err[0].find("leads to the export field/site.txt itself"), std::string::npos) << calls.err[0];
  EXPECT_EQ(folder.read("kept/site.txt"), with_txt_set);
  EXPECT_NE(folder.read("kept/site.HHZ").find(" 7."), std::string::npos);

  EXPECT_EQ(calls.status[1], 2) << calls.err[1];
  EXPECT_NE(calls.err[1].find("the report FIELD/ONE.TXT would replace the export field/one.txt"), std::string::npos)
      << calls.err[1];
  EXPECT_EQ(calls.status[2], 2) << calls.err[2];
  EXPECT_NE(calls.err[2].find("the report FIELD/one.hhz could be one of the files"), std::string::npos) << calls.err[2];

  EXPECT_EQ(calls.status[3], 0) << calls.err[3];
  for (const char* later : {"FIELD/one.txt", "Field/ONE.TXT"})
    EXPECT_NE(calls.err[3].find(std::string(later) + ": the same export as field/one.txt, given before"),
              std::string::npos)
        << calls.err[3];

  EXPECT_EQ(calls.status[4], 1) << calls.err[4];
  EXPECT_NE(calls.err[4].find("would replace field/x.y.z, written for field/x.txt"), std::string::npos) << calls.err[4];
}

// A device file as the report is written in place, never replaced; a
// block device is refused before anything is converted. Both are made in
// the test's folder, never /dev's own.
TEST(PrivilegedDevice, AReportOnADeviceFile) {
  if (geteuid() != 0) GTEST_SKIP() << "mknod needs root";
  testing::TempFolder folder;
  folder.write("site.txt", one_set);
  if (mknod(folder.path("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0 ||
      mknod(folder.path("block").c_str(), S_IFBLK | 0600, makedev(7, 250)) != 0)
    GTEST_SKIP() << "mknod is not allowed here";
  const std::string program = CHANSPLIT_PROGRAM;
  const auto run = [&](const std::string& report) {
    return std::system(
        ("cd " + quoted(folder.path("")) + " && " + quoted(program) + " -q --report " + report + " site.txt 2> err.txt")
            .c_str());
  };
  int status = run("null");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << folder.read("err.txt");
  struct stat info {};
  ASSERT_EQ(lstat(folder.path("null").c_str(), &info), 0);
  EXPECT_TRUE(S_ISCHR(info.st_mode));
  EXPECT_EQ(folder.names(),
            (std::vector<std::string>{"block", "err.txt", "null", "site.HHZ", "site.par", "site.plp", "site.txt"}));

  std::filesystem::remove(folder.path("site.HHZ"));
  status = run("block");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << folder.read("err.txt");
  EXPECT_NE(folder.read("err.txt").find("the report block is a block device"), std::string::npos)
      << folder.read("err.txt");
  ASSERT_EQ(lstat(folder.path("block").c_str(), &info), 0);
  EXPECT_TRUE(S_ISBLK(info.st_mode));
  EXPECT_FALSE(std::filesystem::exists(folder.path("site.HHZ")));
}

// The case as nobody: the report's folder takes no new names, so
// nothing is converted, and the output folder is not made either.
TEST(PrivilegedReport, AReportFolderThatTakesNoNewNamesMakesNoOutputFolder) {
  if (geteuid() != 0) GTEST_SKIP() << "dropping to nobody needs root";
  if (std::system("command -v setpriv >/dev/null") != 0) GTEST_SKIP() << "no setpriv (util-linux)";
  const testing::ProgramWithoutRoot program;
  if (program.path.empty()) GTEST_SKIP() << program.why_not;
  testing::TempFolder folder;
  folder.write("site.txt", one_set);
  std::filesystem::create_directories(folder.path("ro"));
  std::filesystem::permissions(folder.path(""), std::filesystem::perms::all);
  std::filesystem::permissions(folder.path("ro"),
                               std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec |
                                   std::filesystem::perms::others_read | std::filesystem::perms::others_exec);
  const int status =
      std::system(("cd " + quoted(folder.path("")) + " && setpriv --reuid=65534 --regid=65534 --clear-groups " +
                   quoted(program.path) + " -q --report ro/r.json -o made/deep/ site.txt 2> err.txt")
                      .c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << folder.read("err.txt");
  EXPECT_NE(folder.read("err.txt").find("cannot create ro/r.json: Permission denied; nothing is converted"),
            std::string::npos)
      << folder.read("err.txt");
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"err.txt", "ro", "site.txt"}));
}

}  // namespace
}  // namespace chansplit
