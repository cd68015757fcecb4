// The real file system: temporary files, replacing, and what a failure leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "call/dialogue.hpp"
#include "conversion/run_conversion.hpp"
#include "io/files.hpp"
#include "io/line_reader.hpp"
#include "io/system_features.hpp"
#include "support/export_builder.hpp"
#include "support/memory_files.hpp"
#include "support/output_namings.hpp"
#include "support/temp_folder.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace chansplit {
namespace {

using Names = std::vector<std::string>;

class DiskPaths : public ::testing::TestWithParam<OutputNaming> {
 protected:
  bool named_while_written() const { return testing::named_while_written(GetParam()); }
};

INSTANTIATE_TEST_SUITE_P(Each, DiskPaths, ::testing::ValuesIn(testing::output_namings()), testing::naming_name);

TEST_P(DiskPaths, ANewNameAppearsOnlyWhenComplete) {
  testing::TempFolder folder;
  DiskFileSystem disk(GetParam());
  const std::string content = "new" + std::string(line_end) + std::string(100 * 1024, 'x') + "y" +
                              std::string(200 * 1024, 'x');  // big writes go straight out, after the buffered ones
  {
    auto file = disk.create_output(folder.path("out"));
    file->write_line("new");
    file->write(std::string(100 * 1024, 'x'));
    file->write("y");
    file->write(std::string(200 * 1024, 'x'));
    // Nothing under the final name; a named temporary only on that path.
    const Names names = folder.names();
    EXPECT_EQ(names.size(), named_while_written() ? 1u : 0u);
    EXPECT_EQ(std::count(names.begin(), names.end(), "out"), 0);
    file->commit();
  }
  EXPECT_EQ(folder.read("out"), content);
  EXPECT_EQ(folder.names(), Names{"out"});
#ifndef _WIN32
  // Made as open(2) makes a file: 0666 less the umask.
  const mode_t mask = umask(022);
  umask(mask);
  struct stat info {};
  ASSERT_EQ(stat(folder.path("out").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
#endif
}

// A stream written in place (a report into a pipe or a device, here a file
// opened so) keeps its bytes in order: a large write after small ones goes
// out after them.
TEST(DiskFiles, WrittenInPlaceInOrder) {
  testing::TempFolder folder;
  folder.write("report", "");
  DiskFileSystem disk;
  {
    auto stream = disk.open_in_place(folder.path("report"));
    stream->write("head,");
    stream->write(std::string(100 * 1024, 'x'));
    stream->write(",tail");
    stream->commit();
  }
  EXPECT_TRUE(folder.read("report") == "head," + std::string(100 * 1024, 'x') + ",tail");
}

// A data file's own writes: over what is on the disk and what is still
// buffered, a cut back below both, and what is written read back, before
// the file gets its name by any way.
TEST_P(DiskPaths, PositionedWritesCutsAndReadsBack) {
  testing::TempFolder folder;
  DiskFileSystem disk(GetParam());
  std::string expected = "line 1" + std::string(line_end) + std::string(400 * 1024, 'a');
  {
    auto file = disk.create_output(folder.path("out"));
    file->write_line("line 1");
    file->write(std::string(400 * 1024, 'a'));  // straight to the disk
    file->write("buffered");
    file->truncate(300 * 1024);  // below what is on the disk
    expected.resize(300 * 1024);
    file->write("more");
    expected += "more";
    file->write_at(0, "LINE");
    expected.replace(0, 4, "LINE");
    file->write_at(static_cast<long long>(expected.size()) - 2, "RE");
    expected.replace(expected.size() - 2, 2, "RE");
    file->write("tail");
    file->truncate(static_cast<long long>(expected.size()) + 2);  // within the buffer
    expected += "ta";
    char back[16] = {};
    EXPECT_EQ(file->read_at(0, back, 10), 10u);
    EXPECT_EQ(std::string(back, 10), expected.substr(0, 10));
    EXPECT_EQ(file->read_at(static_cast<long long>(expected.size()) - 4, back, 16), 4u);  // to the end only
    EXPECT_EQ(std::string(back, 4), "REta");
    file->write("!");
    expected += "!";
    file->commit();
  }
  EXPECT_TRUE(folder.read("out") == expected);
  EXPECT_EQ(folder.names(), Names{"out"});
}

// An existing file, and on POSIX a symbolic link, which is replaced itself
// (as a rename replaces it) while its target stays.
TEST_P(DiskPaths, AnExistingNameIsReplacedWhole) {
  testing::TempFolder folder;
  DiskFileSystem disk(GetParam());
  folder.write("out", "older content");
  Names names{"out"};
#ifndef _WIN32
  folder.write("target", "a link's target");
  std::filesystem::create_symlink(folder.path("target"), folder.path("link"));
  names = {"link", "out", "target"};
#endif
  const std::string content = "new" + std::string(line_end) + std::string(300 * 1024, 'z');
  for (const std::string& name : names) {
    if (name == "target") continue;
    SCOPED_TRACE(name);
    const std::string before = folder.read(name);
    auto file = disk.create_output(folder.path(name));
    file->write(content);
    EXPECT_EQ(folder.read(name), before);
    file->commit();
    EXPECT_EQ(folder.read(name), content);
  }
  EXPECT_FALSE(std::filesystem::is_symlink(folder.path("link")));
  EXPECT_EQ(folder.names(), names);
#ifndef _WIN32
  EXPECT_EQ(folder.read("target"), "a link's target");
#endif
}

// A set refused after its data file was begun, at any point of the writing.
TEST_P(DiskPaths, AnAbandonedOutputLeavesNoTrace) {
  testing::TempFolder folder;
  DiskFileSystem disk(GetParam());
  folder.write("old", "older content");
  for (const std::size_t size : {std::size_t{0}, std::size_t{10}, std::size_t{700 * 1024}}) {
    for (const char* name : {"old", "new"}) {
      disk.create_output(folder.path(name))->write(std::string(size, 'a'));
      EXPECT_EQ(folder.names(), Names{"old"});
      EXPECT_EQ(folder.read("old"), "older content");
    }
  }
}

#if CHANSPLIT_UNNAMED_FILES
// Where no link is allowed, the first output is copied to a named temporary
// and every later one takes a named temporary from the start.
TEST(DiskFiles, RefusedLinksAreNotTriedAgain) {
  testing::TempFolder folder;
  DiskFileSystem disk(OutputNaming::link_refused);
  auto first = disk.create_output(folder.path("first"));
  first->write("1");
  auto second = disk.create_output(folder.path("second"));
  second->write("2");
  EXPECT_EQ(folder.names(), Names{});  // both are unnamed files still
  first->commit();
  auto third = disk.create_output(folder.path("third"));
  third->write("3");
  EXPECT_EQ(folder.names().size(), 2u);  // the first, and the third's temporary
  second->commit();
  third->commit();
  EXPECT_EQ(folder.names(), (Names{"first", "second", "third"}));
  EXPECT_EQ(folder.read("first") + folder.read("second") + folder.read("third"), "123");
}
#endif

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

TEST_P(DiskPaths, FailuresNameTheFileAndTheReason) {
  testing::TempFolder folder;
  DiskFileSystem disk(GetParam());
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
  // (A link cannot replace it either, so the linked path ends the same way.)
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

#ifdef _WIN32
// Windows takes whole paths of up to 259 characters, which Wine does not
// enforce: the program keeps to it itself. Where the usual temporary would
// pass the limit, the short one is taken, which is no longer than the final
// name, so a path that fits is written whatever the process number; a final
// path past the limit is refused before anything is created, and so by a
// check.
TEST(DiskFiles, WindowsPathLimit) {
  testing::TempFolder top;
  // A folder whose whole path leaves `room` characters for a name.
  const auto folder_leaving = [&](std::size_t room) {
    const std::string level = top.path(std::to_string(room)) + "\\";
    char whole[MAX_PATH * 4];
    if (_fullpath(whole, level.c_str(), sizeof whole) == nullptr) return std::string();
    const std::size_t fill = 259 - room - std::strlen(whole) - 2;  // two names and their separators
    const std::string folder = level + std::string(fill / 2, 'f') + "\\" + std::string(fill - fill / 2, 'g') + "\\";
    std::filesystem::create_directories(folder);
    return folder;
  };
  const std::string longer = "a_station_name_as_long_as_a_campaign_makes.HHZ";  // 46 characters
  DiskFileSystem disk;
  // Names long and short, each in a folder that leaves it exactly its room.
  for (const std::string& name : {longer, std::string("site.par"), std::string("x.HHZ")}) {
    SCOPED_TRACE(name);
    const std::string folder = folder_leaving(name.size());
    auto output = disk.create_output(folder + name);
    output->write("samples");
    Names names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      names.push_back(entry.path().filename().string());
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0].substr(0, 1), "~");
    EXPECT_LE(names[0].size(), name.size());
    output->commit();
    EXPECT_EQ(testing::file_bytes(folder + name), "samples");
    names.clear();
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, Names{name});
  }
  const struct {
    const char* what;
    std::size_t room;
    std::string name;
  } refused[] = {
      {"the final path", longer.size() - 1, longer},
      {"a short final path", 4, "x.HHZ"},
  };
  CheckingFileSystem checking(disk);  // a check says what the conversion says
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    const std::string folder = folder_leaving(c.room);
    for (FileSystem* files : {static_cast<FileSystem*>(&disk), static_cast<FileSystem*>(&checking)}) {
      try {
        files->create_output(folder + c.name);
        ADD_FAILURE() << "created";
      } catch (const FileError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "cannot create " + folder + c.name + ": the path is longer than Windows allows (260 characters)");
      }
      EXPECT_TRUE(std::filesystem::is_empty(folder));
    }
  }
}
#endif

TEST(DiskFiles, AWholeRunInAFolder) {
  testing::TempFolder folder;
  folder.write("site.txt", testing::export_text({{.key = "HHZ", .samples = {1, 2}}, {.key = "HHN", .samples = {3}}}));
  folder.write("site.HHZ", "from an earlier run");
  DiskFileSystem disk;
  testing::ScriptedConsole console({folder.path("site"), ""});
  EXPECT_EQ(run_dialogue(console, disk), 0) << console.errors;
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
// taken then, on every path that takes one. The second run replaces each
// name, which on the linked path takes a named temporary too. A filtered
// name the filter program cannot create is warned about.
TEST_P(DiskPaths, LongBaseNames) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows limits the length of the whole path, not of a name";
#endif
  for (const std::size_t length : {240, 250, 251}) {
    SCOPED_TRACE(length);
    testing::TempFolder folder;
    const std::string base(length, 'b');
    const std::string path = folder.path(base);
    folder.write(base + ".txt", testing::export_text({{.samples = {1}}}));
    DiskFileSystem disk(GetParam());
    for (const char* run : {"fresh folder", "names there"}) {
      SCOPED_TRACE(run);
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
}

}  // namespace
}  // namespace chansplit
