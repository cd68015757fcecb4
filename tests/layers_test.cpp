// The folders under src/ are layers: every #include of the project's own
// headers points down, never up or sideways.
//
//   call/        the call (entry, options, export list, batch, report,
//                dialogue): may include anything
//   conversion/  one export's conversion: output/, taurus/ and io/
//   output/      io/ and the plain-record headers of taurus/
//   taurus/  io/
//   io/      nothing of the others
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace chansplit {
namespace {

namespace fs = std::filesystem;

// Headers of taurus/ that hold only records output/ formats.
const std::set<std::string> plain_records = {"taurus/time_of_day.hpp", "taurus/whole_sample.hpp"};

bool allowed(const std::string& layer, const std::string& included) {
  const std::string target = included.substr(0, included.find('/'));
  if (target == layer) return true;
  if (layer == "call") return true;
  if (layer == "conversion") return target == "output" || target == "taurus" || target == "io";
  if (layer == "output") return target == "io" || plain_records.count(included) > 0;
  if (layer == "taurus") return target == "io";
  return false;
}

TEST(Layers, EveryIncludePointsDown) {
  const fs::path src = fs::path(CHANSPLIT_SOURCE_DIR) / "src";
  ASSERT_TRUE(fs::is_directory(src)) << src;
  const std::regex include_line(R"(^\s*#\s*include\s*"([^"]+)\")");
  const std::set<std::string> layers = {"call", "conversion", "output", "taurus", "io"};
  int files = 0;
  std::vector<std::string> wrong;
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    if (!entry.is_regular_file()) continue;
    const std::string relative = fs::relative(entry.path(), src).generic_string();
    const std::string layer = relative.substr(0, relative.find('/'));
    if (relative.find('/') == std::string::npos || layers.count(layer) == 0) {
      wrong.push_back(relative + ": a file outside the layers");
      continue;
    }
    ++files;
    std::ifstream in(entry.path());
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
      std::smatch match;
      if (std::regex_search(line, match, include_line) && !allowed(layer, match[1]))
        wrong.push_back(relative + " line " + std::to_string(number) + " includes " + match[1].str());
    }
  }
  EXPECT_GT(files, 10);
  EXPECT_TRUE(wrong.empty()) << [&] {
    std::string all;
    for (const auto& w : wrong) all += w + "\n";
    return all;
  }();
}

TEST(Layers, TheRuleItself) {
  EXPECT_TRUE(allowed("call", "conversion/run_state.hpp"));
  EXPECT_TRUE(allowed("conversion", "output/seife_format.hpp"));
  EXPECT_FALSE(allowed("conversion", "call/batch.hpp"));
  EXPECT_TRUE(allowed("output", "taurus/time_of_day.hpp"));
  EXPECT_FALSE(allowed("output", "taurus/channel_set.hpp"));
  EXPECT_FALSE(allowed("output", "conversion/run_state.hpp"));
  EXPECT_FALSE(allowed("taurus", "output/seife_format.hpp"));
  EXPECT_FALSE(allowed("io", "taurus/time_of_day.hpp"));
}

}  // namespace
}  // namespace chansplit
