// A problem's place as its message begins, and the record each message of a
// conversion leaves: kind, set and lines.
#include <gtest/gtest.h>

#include "io/problem.hpp"
#include "support/export_builder.hpp"
#include "support/run_harness.hpp"

namespace chansplit {
namespace {

using testing::export_text;
using testing::ramp;
using testing::TestBlock;

TEST(Problem, PlaceTextNamesTheFileAndItsLines) {
  EXPECT_EQ(place_text(at("field/site.txt")), "field/site.txt: ");
  EXPECT_EQ(place_text(at("site.txt", 17)), "site.txt line 17: ");
  EXPECT_EQ(place_text(at("site.txt", 1, 48)), "site.txt lines 1 and 48: ");
}

TEST(Problem, KindNamesAreShortAndDistinct) {
  std::set<std::string_view> names;
  for (int kind = 0; kind <= static_cast<int>(ProblemKind::interrupted); ++kind) {
    const std::string_view name = kind_name(static_cast<ProblemKind>(kind));
    EXPECT_TRUE(names.insert(name).second) << name;
    EXPECT_EQ(name.find_first_not_of("abcdefghijklmnopqrstuvwxyz-"), std::string_view::npos) << name;
  }
}

// A refused set, a gap between two blocks and a cut-off block: each message
// is one record, with the set and the lines it names.
TEST(Problem, EachMessageOfAConversionIsOneRecord) {
  const std::string cut = export_text({{.key = "HHN", .samples = ramp(5)}});
  const std::string text = export_text({{.key = "HHZ", .samples = ramp(10)},
                                        {.key = "HHZ", .samples = ramp(10), .start = "10:23:46.250"},
                                        {.key = "HHE", .samples = ramp(5), .rate = "0"}}) +
                           cut.substr(0, cut.find('\n', cut.find('\n') + 1) + 1);
  const auto run = testing::run_export(text);
  ASSERT_EQ(run.problems.size(), 3u) << run.errors;
  EXPECT_EQ(run.problems[0].kind, ProblemKind::continuity);
  EXPECT_EQ(run.problems[0].set, "HHZ");
  EXPECT_EQ(run.problems[0].place.lines, (std::vector<long long>{1, 34}));
  EXPECT_EQ(run.problems[1].kind, ProblemKind::refusal);
  EXPECT_EQ(run.problems[1].set, "HHE");
  EXPECT_EQ(run.problems[1].place.lines, (std::vector<long long>{83}));
  EXPECT_EQ(run.problems[2].kind, ProblemKind::block);
  EXPECT_EQ(run.problems[2].set, "HHN");
  EXPECT_TRUE(run.problems[2].place.lines.empty());
  for (const Problem& problem : run.problems) EXPECT_EQ(problem.place.file, "site.txt");
}

}  // namespace
}  // namespace chansplit
