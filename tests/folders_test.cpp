// The levels `mkdir -p` creates, on both platforms' names.
#include <gtest/gtest.h>

#include "io/folders.hpp"

namespace chansplit {
namespace {

using Levels = std::vector<std::string>;

TEST(FolderLevels, EachLevelOnceAndNoRoot) {
  struct Case {
    std::string path;
    bool windows;
    Levels levels;
  };
  // clang-format off
  const std::vector<Case> cases{
      {"out", false, {"out"}},
      {"a/b/c", false, {"a", "a/b", "a/b/c"}},
      {"a//b/", false, {"a", "a//b"}},
      {"/tmp/x", false, {"/tmp", "/tmp/x"}},
      {"/", false, {}},
      {"./out", false, {".", "./out"}},
      {"a\\b", false, {"a\\b"}},                       // one name on POSIX
      {"a\\b/c", true, {"a", "a\\b", "a\\b/c"}},
      {"C:\\field\\out", true, {"C:\\field", "C:\\field\\out"}},
      {"C:out", true, {"C:out"}},                      // relative to the drive's folder
      {"C:\\", true, {}},
      {"\\\\server\\share\\field\\out", true, {"\\\\server\\share\\field", "\\\\server\\share\\field\\out"}},
      {"//server/share", true, {}},
      {"\\field", true, {"\\field"}},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(folder_levels(c.path, c.windows), c.levels) << c.path;
}

}  // namespace
}  // namespace chansplit
