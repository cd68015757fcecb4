// The plan found from line ends and colons scanned in chunks on several
// threads against the plan from every line read in order: the same blocks,
// sets and piece starts, or none alike, wherever the chunks' edges fall (in
// a header line, between a CR and its LF, in a sample line).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "io/line_reader.hpp"
#include "support/export_builder.hpp"
#include "support/temp_folder.hpp"
#include "taurus/export_plan.hpp"

namespace chansplit {
namespace {

using testing::with_crlf;

class TextSource final : public ByteSource {
 public:
  explicit TextSource(std::string text) : text_(std::move(text)) {}
  bool positioned() const override { return true; }
  std::size_t read_at(long long offset, char* buffer, std::size_t size) const override {
    const std::size_t from = std::min(static_cast<std::size_t>(offset), text_.size());
    const std::size_t n = std::min(size, text_.size() - from);
    std::memcpy(buffer, text_.data() + from, n);
    return n;
  }
  std::size_t read(char*, std::size_t) override { return 0; }

 private:
  std::string text_;
};

std::string described(const std::optional<ExportPlan>& plan) {
  if (!plan) return "no plan";
  std::ostringstream out;
  out << "samples " << plan->samples << "\n";
  for (const PlannedBlock& b : plan->blocks)
    out << "block " << b.samples_from << "-" << b.samples_to << " count " << b.count << " lines " << b.sample_lines
        << " pieces " << b.first_piece << "+" << b.pieces << " count line " << b.count_line << " set " << b.set
        << " first " << b.first << "\n";
  for (const PlannedSet& s : plan->sets)
    out << "set " << s.key << " " << s.first_block << "+" << s.blocks << " count " << s.count << " header "
        << s.header.offset << "/" << s.header.length << " start " << s.start_line.offset << "/" << s.start_line.length
        << "\n";
  for (const ExportPlan::PieceStart& p : plan->piece_starts) out << "piece " << p.offset << " " << p.line << "\n";
  return out.str();
}

// Three threads besides the caller's, as the pieces' pool gives them.
void on_four_threads(const std::function<void()>& work) {
  std::vector<std::thread> threads;
  for (int i = 0; i < 3; ++i) threads.emplace_back(work);
  work();
  for (std::thread& thread : threads) thread.join();
}

void expect_plans_alike(const std::string& text, const std::vector<std::size_t>& chunk_sizes, long long piece_lines) {
  const TextSource source(text);
  const std::string in_order = described(plan_export_in_order(source, piece_lines));
  for (const std::size_t chunk : chunk_sizes) {
    SCOPED_TRACE(chunk);
    EXPECT_EQ(described(plan_export(source, piece_lines, {.chunk_bytes = chunk})), in_order);
    EXPECT_EQ(described(plan_export(source, piece_lines, {.on_every_thread = on_four_threads, .chunk_bytes = chunk})),
              in_order);
  }
}

TEST(ExportPlan, ChunksFindThePlanOfTheLinesReadInOrder) {
  // Blocks with and without remainder lines, a set of two blocks, an empty
  // block, and sample lines longer than a chunk's 64-byte steps.
  const std::string text = testing::export_text({{.key = "HHZ", .samples = testing::ramp(13)},
                                                 {.key = "HHZ", .samples = testing::ramp(10, 14)},
                                                 {.key = "HHN", .samples = {}},
                                                 {.key = "HHE", .samples = testing::ramp(321, -1e6)}});
  std::vector<std::size_t> sizes;
  for (std::size_t size = 1; size <= 130; ++size) sizes.push_back(size);
  for (const std::size_t size : {255, 256, 4'096, 512 * 1'024}) sizes.push_back(size);
  for (const long long piece_lines : {1LL, 7LL, 4'000LL}) {
    SCOPED_TRACE(piece_lines);
    expect_plans_alike(text, sizes, piece_lines);
    expect_plans_alike(with_crlf(text), sizes, piece_lines);
  }
  EXPECT_NE(described(plan_export_in_order(TextSource(text), 7)), "no plan");
}

// Where the plan read in order finds none, or where the chunks leave it to
// that reading (a line longer than a line may be), the same.
TEST(ExportPlan, ChunksGiveNoPlanWhereTheLinesReadInOrderGiveNone) {
  const std::string block = testing::block_text({.key = "AAA", .samples = testing::ramp(40)});
  const std::string other = testing::block_text({.key = "BBB", .samples = testing::ramp(12)});
  const std::string sample_with_colon = [&] {
    std::string text = block;
    text.insert(text.rfind(',') - 2, ":");
    return text;
  }();
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"a colon in a sample line", sample_with_colon + other},
      {"a header line inside a block", block.substr(0, block.size() - 30) + other},
      {"a last line without its line end", block + other.substr(0, other.size() - 1)},
      {"a stray sample line between blocks", block + "1, 2,\n" + other},
      {"a line longer than a line may be", block + std::string(LineReader::max_line + 1, 'x') + "\n" + other},
      {"lines without a block", "1, 2,\n3, 4,\n"},
      {"nothing", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(described(plan_export_in_order(TextSource(c.text), 3)), "no plan");
    expect_plans_alike(c.text, {1, 5, 64, 512 * 1'024}, 3);
  }
}

TEST(ExportPlan, TheFuzzSeedsAlike) {
  for (const auto& entry : std::filesystem::directory_iterator(CHANSPLIT_SOURCE_DIR "/tests/fuzz/seeds")) {
    SCOPED_TRACE(entry.path().filename().string());
    expect_plans_alike(testing::file_bytes(entry.path().string()), {1, 3, 64, 100, 512 * 1'024}, 2);
  }
}

}  // namespace
}  // namespace chansplit
