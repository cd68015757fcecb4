// Sets of any length: each data file is written as its blocks are read, and
// a block left out, a set refused at its end or a line 1 that changes leave
// the files as they would be had the export been clean.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "conversion/run_conversion.hpp"
#include "conversion/set_completion.hpp"
#include "io/files.hpp"
#include "support/export_builder.hpp"
#include "support/memory_files.hpp"
#include "support/output_namings.hpp"
#include "support/run_harness.hpp"
#include "support/temp_folder.hpp"

namespace chansplit {
namespace {

using testing::export_text;
using testing::first_lines;
using testing::TestBlock;

// Blocks of one set, `count` samples each, counting on from 1.
std::vector<TestBlock> blocks_of(int blocks, int count, const std::string& key = "HHZ") {
  std::vector<TestBlock> result;
  for (int i = 0; i < blocks; ++i) result.push_back({.key = key, .samples = testing::ramp(count, 1.0 + i * count)});
  return result;
}

// A day at 100 Hz is 8,640,000 samples; six hours, 2,160,000 in blocks of
// 90,000, is already more than a set once could hold.
TEST(LongSet, EveryByteOfASetOfTwentyFourBlocks) {
  const auto run = testing::run_export(export_text(blocks_of(24, 90'000)));
  EXPECT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(run.errors, "");
  std::string expected =
      "Taurus data    STN01  00  HHZStart Time: 2026-12-21_10:23:45.250\n"
      " 2160000  (f10.0)              .01           623.0    45.250\n";
  char field[16];
  for (int sample = 1; sample <= 2'160'000; ++sample) {
    std::snprintf(field, sizeof field, "%9d.\n", sample);
    expected += field;
  }
  ASSERT_EQ(run.files.count("site.HHZ"), 1u);
  const std::string& written = run.files.at("site.HHZ");
  EXPECT_EQ(written.substr(0, 200), expected.substr(0, 200));
  EXPECT_TRUE(written == expected);  // 23.8 MB: the first bytes above show where
  EXPECT_NE(run.transcript.find("2160000 samples read from file site.txt"), std::string::npos);
}

// The count line states what no data file can count: refused with the
// count at that block, not the set's final one.
TEST(LongSet, MoreThanLineTwoCanCountIsRefused) {
  ChannelSet set;
  set.declared_total = ChannelSet::most_samples + 7;
  set.overflow_at = 1234;
  set.overflow_total = ChannelSet::most_samples + 1;
  const PreparedSet prepared = prepare_set("HHZ", set, {});
  ASSERT_TRUE(prepared.refusal);
  EXPECT_EQ(prepared.refusal->kind, Refusal::too_many_samples);
  EXPECT_EQ(prepared.refusal->reason,
            "with this block the set holds 1000000000 samples: too many samples (more than "
            "999,999,999)");
  EXPECT_EQ(prepared.refusal->at, 1234);
  EXPECT_EQ(refusal_in_few_words(Refusal::too_many_samples), "too many samples (more than 999,999,999)");
  set.declared_total = ChannelSet::most_samples;
  EXPECT_FALSE(set.overflowed());
}

// A later block whose station text changes line 1's length moves the sample
// lines within the file: a disk with room for the files as they end up, and
// no more, takes them (a second copy of the data file would not fit).
TEST(LongSet, ALineOneOfAnotherLengthNeedsNoRoomForASecondCopy) {
  for (const std::string station : {"STATION02  00  ", "S2  00  "}) {
    SCOPED_TRACE(station);
    std::vector<TestBlock> blocks = blocks_of(3, 30'000);
    std::vector<TestBlock> clean = blocks;
    for (TestBlock& block : clean) block.station = station;
    blocks.back().station = station;
    const auto expected = testing::run_export(export_text(clean));
    long long room = 0;
    for (const auto& [name, content] : expected.fs.files)
      if (name != "site.txt") room += static_cast<long long>(content.size());
    // Moved back, the sample lines leave their old end to be cut off last.
    const auto shorter_by = std::max<long long>(
        0, static_cast<long long>(TestBlock{}.station.size()) - static_cast<long long>(station.size()));
    const auto run =
        testing::run_export(export_text(blocks), testing::MemoryFileSystem({.write_budget = room + shorter_by}));
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_TRUE(run.files == expected.files);
  }
}

class LongSetOnDisk : public ::testing::TestWithParam<OutputNaming> {};

INSTANTIATE_TEST_SUITE_P(Each, LongSetOnDisk, ::testing::ValuesIn(testing::output_namings()), testing::naming_name);

// Each export against a clean one that gives the same files; blocks of
// 30,000 samples, so that a set's file is on the disk, not only in its
// buffer, when a later block is left out or the set refused.
TEST_P(LongSetOnDisk, WhatIsLeftOutLeavesNoTrace) {
  const std::vector<TestBlock> aaa = blocks_of(3, 30'000, "AAA");
  const TestBlock bbb{.key = "BBB", .samples = testing::ramp(12)};
  TestBlock too_wide = aaa[2];
  too_wide.samples[29'000] = 1e10;
  TestBlock renamed = aaa[2];
  renamed.station = "STATION02  00  ";  // line 1 gets longer
  TestBlock shorter = aaa[2];
  shorter.station = "S2  00  ";
  std::vector<TestBlock> all_shorter = aaa;
  for (TestBlock& block : all_shorter) block.station = shorter.station;
  TestBlock same_length = aaa[2];
  same_length.station = "STN02  00  ";
  std::vector<TestBlock> all_renamed = aaa;
  for (TestBlock& block : all_renamed) block.station = renamed.station;
  std::vector<TestBlock> all_same_length = aaa;
  for (TestBlock& block : all_same_length) block.station = same_length.station;
  const std::string two_blocks = export_text({aaa[0], aaa[1]});
  const std::string third = testing::block_text(aaa[2]);
  const struct {
    const char* name;
    std::string input;
    std::string clean;
  } cases[] = {
      {"a block damaged by the next header after two were written",
       two_blocks + first_lines(third, 3'000) + testing::block_text(bbb), export_text({aaa[0], aaa[1], bbb})},
      {"a last block cut off", two_blocks + first_lines(third, 5'000), two_blocks},
      {"a set's only block damaged", first_lines(third, 5'000) + testing::block_text(bbb), export_text({bbb})},
      {"a sample out of range in the last block", export_text({aaa[0], aaa[1], too_wide, bbb}), export_text({bbb})},
      {"a sample out of range in a block left out",
       two_blocks + first_lines(testing::block_text(too_wide), 6'000) + third, two_blocks + third},
      {"a later block's station text of another length", export_text({aaa[0], aaa[1], renamed}),
       export_text(all_renamed)},
      {"a later block's station text shorter", export_text({aaa[0], aaa[1], shorter}), export_text(all_shorter)},
      {"a later block's station text of the same length", export_text({aaa[0], aaa[1], same_length}),
       export_text(all_same_length)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempFolder folder;
    testing::TempFolder clean;
    folder.write("site.txt", c.input);
    clean.write("site.txt", c.clean);
    DiskFileSystem disk(GetParam());
    testing::ScriptedConsole console;
    testing::ScriptedConsole clean_console;
    convert_export(console, disk, {.folder = folder.path(""), .base = "site"});
    convert_export(clean_console, disk, {.folder = clean.path(""), .base = "site"});
    ASSERT_EQ(folder.names(), clean.names()) << console.errors;
    for (const std::string& name : folder.names()) {
      if (name != "site.txt") EXPECT_TRUE(folder.read(name) == clean.read(name)) << name;
    }
  }
}

}  // namespace
}  // namespace chansplit
