// Inputs that would need unbounded memory: lines longer than any line of a
// recorder export, CR-only line ends, overlong or NUL-holding typed answers,
// and memory that runs out. Each ends the run cleanly with status 1.
#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "call/dialogue.hpp"
#include "io/line_reader.hpp"
#include "support/export_builder.hpp"
#include "support/run_harness.hpp"

namespace chansplit {
namespace {

using testing::export_text;
using testing::TestBlock;

const TestBlock first{.key = "AAA", .samples = {1, 2, 3}};
const TestBlock second{.key = "BBB", .samples = {4, 5}};
const std::string too_long(2 << 20, 'x');  // 2 MiB
const std::string stop_at =
    "longer than 1048576 bytes, so not a line of a recorder export; "
    "the input is read as ending before it";

std::string with_cr_line_ends(std::string text) {
  for (char& c : text)
    if (c == '\n') c = '\r';
  return text;
}

// The files are those of a clean export holding what was read before the long line.
TEST(BoundedInput, ALineTooLongEndsTheInputBeforeIt) {
  const struct {
    std::string name;
    std::string input;
    std::vector<std::string> messages;  // in this order on stderr
    std::string clean;
  } cases[] = {
      {"between blocks",
       export_text({first}) + too_long + "\n" + export_text({second}),
       {"site.txt line 32: " + stop_at + "\n"},
       export_text({first})},
      {"among the header lines of the next set's block",
       export_text({first, {.key = "BBB", .samples = {4}, .lines = {{7, too_long}}}}),
       {"the block of set BBB whose header is line 32; that block is left out\n",
        "site.txt line 39: " + stop_at + "\n"},
       export_text({first})},
      {"a sample line of the set's second block",
       export_text({first, {.key = "AAA", .count = "2", .sample_lines = {"7, " + too_long}}, second}),
       {"the block of set AAA whose header is line 32; that block is left out\n",
        "site.txt line 62: " + stop_at + "\n"},
       export_text({first})},
      {"the last line, without a line end",
       export_text({first}) + too_long,
       {"site.txt line 32: " + stop_at + "\n"},
       export_text({first})},
      // A few MiB with CR-only line ends are one line.
      {"CR-only line ends",
       with_cr_line_ends(export_text({{.key = "AAA", .samples = testing::ramp(400'000)}})),
       {"site.txt line 1: " + stop_at + " (its lines seem to end in CR alone, which is not a line end here)\n",
        "site.txt: no data block found"},
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto run = testing::run_export(c.input);
    EXPECT_EQ(run.status, 1);
    std::size_t at = 0;
    for (const std::string& message : c.messages) {
      at = run.errors.find(message, at);
      EXPECT_NE(at, std::string::npos) << run.errors;
    }
    if (!c.clean.empty()) {
      EXPECT_EQ(run.errors.find("no data block found"), std::string::npos);
    }
    EXPECT_EQ(run.files, testing::run_export(c.clean).files);
    EXPECT_EQ(run.fs.open_outputs, 0);
  }
}

TEST(BoundedInput, TypedAnswers) {
  const std::string input = export_text({first});
  const std::string longest(max_answer, 's');
  const struct {
    std::string answer;
    std::string errors;
  } cases[] = {
      {longest, "cannot open input file " + longest + ".txt: No such file or directory\n"},
      {longest + "s", "the base name is too long (more than 4096 bytes)\n"},
      // The length is looked at first.
      {longest + std::string(1, '\0'), "the base name is too long (more than 4096 bytes)\n"},
      {std::string("si\0te", 5), "the base name holds a NUL byte, which no file name can\n"},
      {std::string("site\0", 5), "the base name holds a NUL byte, which no file name can\n"},
  };
  for (const auto& c : cases) {
    testing::MemoryFileSystem fs;
    fs.files["si.txt"] = input;  // what a name cut at its NUL would open
    const auto run = testing::run_export(input, std::move(fs), {c.answer, ""});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.errors, c.errors);
    EXPECT_TRUE(run.fs.created.empty());
    EXPECT_NE(run.transcript.find("ok?   "), std::string::npos);
  }
}

// Memory that runs out part-way, here while reading the export: a message,
// no temporary left (the data file of the set being read is gone with the
// rest), status 1.
class ExhaustingSource final : public ByteSource {
 public:
  explicit ExhaustingSource(std::string bytes) : bytes_(std::move(bytes)) {}
  std::size_t read(char* buffer, std::size_t size) override {
    if (at_ == bytes_.size()) throw std::bad_alloc();
    const std::size_t n = std::min(size, bytes_.size() - at_);
    bytes_.copy(buffer, n, at_);
    at_ += n;
    return n;
  }

 private:
  std::string bytes_;
  std::size_t at_ = 0;
};

class ExhaustingFileSystem final : public FileSystem {
 public:
  testing::MemoryFileSystem outputs;
  std::string input;
  std::unique_ptr<ByteSource> open_input(const std::string&) override {
    return std::make_unique<ExhaustingSource>(input);
  }
  std::unique_ptr<OutputFile> create_output(const std::string& name) override { return outputs.create_output(name); }
};

TEST(BoundedInput, OutOfMemoryEndsTheRunCleanly) {
  ExhaustingFileSystem fs;
  fs.input = export_text({first, second});  // the second set is gathered when memory runs out
  testing::ScriptedConsole console({"site", ""});
  EXPECT_EQ(run_dialogue(console, fs), 1);
  EXPECT_EQ(console.errors, "cannot convert site.txt: out of memory\n");
  EXPECT_EQ(fs.outputs.open_outputs, 0);
  EXPECT_EQ(fs.outputs.created, (std::vector<std::string>{"site.par", "site.AAA", "site.BBB"}));
  EXPECT_EQ(fs.outputs.committed, std::vector<std::string>{"site.AAA"});
}

}  // namespace
}  // namespace chansplit
