#include "taurus/block_header.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/memory_files.hpp"

namespace chansplit {
namespace {

TEST(SetKey, TheLastThreeCharactersOfTheLastWord) {
  const struct {
    std::string value;
    std::string key;
  } cases[] = {
      {" STN01  00  HHZ", "HHZ"},
      {" STN01  00  HHZ   ", "HHZ"},   // trailing blanks
      {" STN01  00  HHZ\t\t", "HHZ"},  // trailing tabs
      {" STN01\t00\tEHN", "EHN"},      // tabs between the words
      {" STN01  00  Z", "Z"},          // a short last word is taken whole
      {" STN01  00  BHZ2", "HZ2"},     // a longer one gives its last three
      {" HHZ", "HHZ"},
      {"", ""},
      {" \t ", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(set_key(c.value), c.key) << '"' << c.value << '"';
}

TEST(FindBlockHeader, SkipsToTheLineThatHoldsTheLabel) {
  testing::MemoryFileSystem fs;
  fs.files["in"] = "Taurus export\nstnlocchn: lower case is no header\nx StnLocChn: STN01 HHZ\nnext\n";
  const auto source = fs.open_input("in");
  LineReader reader(*source);
  std::string_view header;
  ASSERT_TRUE(find_block_header(reader, header));
  EXPECT_EQ(header, "x StnLocChn: STN01 HHZ");
  EXPECT_EQ(reader.line_number(), 3);
  EXPECT_FALSE(find_block_header(reader, header));
}

}  // namespace
}  // namespace chansplit
