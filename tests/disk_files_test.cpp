// The real file system: temporary files, replacing, and what a failure leaves.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "io/files.hpp"
#include "io/line_reader.hpp"
#include "run/run_conversion.hpp"
#include "support/export_builder.hpp"
#include "support/memory_files.hpp"
#include "support/temp_folder.hpp"

namespace chansplit {
namespace {

using Names = std::vector<std::string>;

TEST(DiskFiles, AnOutputAppearsOnlyWhenCommitted) {
  testing::TempFolder folder;
  DiskFileSystem disk;
  folder.write("out", "older content");
  {
    auto file = disk.create_output(folder.path("out"));
    file->write_line("new");
    file->write(std::string(100 * 1024, 'x'));  // big writes go straight out, after the buffered ones
    file->write("y");
    file->write(std::string(200 * 1024, 'x'));
    EXPECT_EQ(folder.read("out"), "older content");
    EXPECT_EQ(folder.names().size(), 2u);  // the final name and one temporary beside it
    file->commit();
  }
  EXPECT_EQ(folder.read("out"),
            "new" + std::string(line_end) + std::string(100 * 1024, 'x') + "y" + std::string(200 * 1024, 'x'));
  EXPECT_EQ(folder.names(), Names{"out"});

  { disk.create_output(folder.path("out"))->write_line("abandoned"); }
  EXPECT_EQ(folder.names(), Names{"out"});
  EXPECT_EQ(folder.read("out").substr(0, 3), "new");
}

TEST(DiskFiles, ReadsTheInputInWholeLines) {
  testing::TempFolder folder;
  // The longest line read, four times the first window.
  folder.write("in.txt", "first\r\n" + std::string(LineReader::max_line, 'y') + "\r\nlast");
  DiskFileSystem disk;
  auto source = disk.open_input(folder.path("in.txt"));
  LineReader reader(*source);
  std::string_view line;
  ASSERT_TRUE(reader.read_line(line));
  EXPECT_EQ(line, "first");
  ASSERT_TRUE(reader.read_line(line));
  EXPECT_EQ(line.size(), LineReader::max_line);
  ASSERT_TRUE(reader.read_line(line));
  EXPECT_EQ(line, "last");
  EXPECT_TRUE(reader.at_end());
}

TEST(DiskFiles, FailuresNameTheFileAndTheReason) {
  testing::TempFolder folder;
  DiskFileSystem disk;
  const auto message = [](auto&& action) {
    try {
      action();
    } catch (const FileError& error) {
      return std::string(error.what());
    }
    return std::string("no error");
  };
  const std::string missing = folder.path("missing.txt");
  EXPECT_EQ(message([&] { disk.open_input(missing); }),
            "cannot open input file " + missing + ": No such file or directory");
  const std::string no_folder = folder.path("no/such/folder.par");
  EXPECT_EQ(message([&] { disk.create_output(no_folder); }),
            "cannot create " + no_folder + ": No such file or directory");
  // A folder in the way of the final name: the rename fails, the temporary goes.
  std::filesystem::create_directory(folder.path("taken"));
  const std::string refused = message([&] { disk.create_output(folder.path("taken"))->commit(); });
#ifdef _WIN32
  // The system's wording ("Access is denied") differs between Windows and Wine.
  EXPECT_EQ(refused.substr(0, refused.find(": ") + 2), "cannot replace " + folder.path("taken") + ": ");
#else
  EXPECT_EQ(refused, "cannot replace " + folder.path("taken") + ": Is a directory");
#endif
  EXPECT_EQ(folder.names(), Names{"taken"});
}

TEST(DiskFiles, AWholeRunInAFolder) {
  testing::TempFolder folder;
  folder.write("site.txt", testing::export_text({{.key = "HHZ", .samples = {1, 2}}, {.key = "HHN", .samples = {3}}}));
  folder.write("site.HHZ", "from an earlier run");
  DiskFileSystem disk;
  testing::ScriptedConsole console({folder.path("site"), ""});
  EXPECT_EQ(run_conversion(console, disk), 0) << console.errors;
  EXPECT_EQ(folder.names(), (Names{"site.HHN", "site.HHZ", "site.par", "site.plp", "site.txt"}));
  EXPECT_EQ(folder.read("site.HHZ").substr(0, 14), "Taurus data   ");
  const std::string base = folder.path("site");
  EXPECT_EQ(folder.read("site.par"), "fil  " + base + ".HHZ " + base + "w.HHZ" + std::string(line_end) + "fil  " +
                                         base + ".HHN " + base + "w.HHN" + std::string(line_end) +
                                         "twi  623 45.25 623 45.25" + std::string(line_end) + "end  frei" +
                                         std::string(line_end));
}

// Every final name that fits is written, although the temporary beside it
// (name, process number, .tmp) would not fit: a short temporary name is
// taken then. A filtered name the filter program cannot create is warned
// about.
TEST(DiskFiles, LongBaseNames) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows limits the length of the whole path, not of a name";
#endif
  for (const std::size_t length : {240, 250, 251}) {
    SCOPED_TRACE(length);
    testing::TempFolder folder;
    const std::string base(length, 'b');
    const std::string path = folder.path(base);
    folder.write(base + ".txt", testing::export_text({{.samples = {1}}}));
    DiskFileSystem disk;
    testing::ScriptedConsole console;
    const int status = convert_export(console, disk, {.folder = folder.path(""), .base = base});
    if (length < 251) {
      EXPECT_EQ(status, 0);
      EXPECT_EQ(console.errors, "");
    } else {
      EXPECT_EQ(status, 1);
      EXPECT_EQ(console.errors, path + ".par line 1: the filtered file name " + base +
                                    "w.HHZ is longer than 255 bytes, so the SEIFE filter program cannot create it; "
                                    "the files are written as typed\n");
    }
    EXPECT_EQ(folder.names(), (Names{base + ".HHZ", base + ".par", base + ".plp", base + ".txt"}));
  }
}

}  // namespace
}  // namespace chansplit
