#include "taurus/export_plan.hpp"

#include <functional>
#include <string>
#include <string_view>

#include "io/line_index.hpp"
#include "io/line_reader.hpp"
#include "io/text.hpp"
#include "taurus/block_header.hpp"
#include "taurus/block_layout.hpp"
#include "taurus/block_reader.hpp"
#include "taurus/channel_set.hpp"
#include "taurus/sample_line_check.hpp"

namespace chansplit {

std::size_t SourceSlice::read(char* buffer, std::size_t size) {
  if (at_ >= to_) return 0;
  if (size > to_ - at_) size = static_cast<std::size_t>(to_ - at_);
  const std::size_t got = source_.read_at(static_cast<long long>(at_), buffer, size);
  at_ += got;
  return got;
}

bool ends_at(const ByteSource& source, std::uint64_t size) {
  char byte = 0;
  return (size == 0 || source.read_at(static_cast<long long>(size - 1), &byte, 1) == 1) &&
         source.read_at(static_cast<long long>(size), &byte, 1) == 0;
}

std::string planned_line(const ByteSource& source, const PlannedLine& line) {
  std::string text(line.length, '\0');
  text.resize(source.read_at(static_cast<long long>(line.offset), text.data(), line.length));
  return text;
}

namespace {

// Passes over a block's sample lines, the line after its count line next:
// false where one is missing or holds a colon. It adds the block's piece
// starts and leaves the reader after its last sample line.
using PassSamples = std::function<bool(LineReader& input, long long lines, ExportPlan& plan)>;

// The plan's reading: each line with the place it began at.
struct PlanInput {
  explicit PlanInput(SourceSlice& slice) : reader(slice) {}
  LineReader reader;
  std::string_view line;
  std::uint64_t line_at = 0;  // where the line just read began: the reader's place before it
  bool read() {
    line_at = reader.next_offset();
    return reader.read_line(line);
  }
};

// What the plan takes of the lines between a block's header and its sample
// lines: its start line and its count.
struct PlannedHeader {
  long long count = 0;
  long long count_line = 0;
  PlannedLine start_line;
};

// Those lines where block_layout places them; nothing where the block is
// not of the usual shape.
std::optional<PlannedHeader> plan_header_lines(PlanInput& input) {
  PlannedHeader header;
  for (long long i = 1; i < block_layout::first_sample_line; ++i) {
    if (!input.read() || is_block_header(input.line)) return std::nullopt;
    if (i == block_layout::start_line) header.start_line = {input.line_at, input.line.size()};
    if (i != block_layout::count_line) continue;
    bool is_number = true;
    const std::string_view text = after_first(input.line, ':');
    header.count = whole_value(text, &is_number);
    header.count_line = input.reader.line_number();
    if (!is_number || header.count < 0 || !plain_whole_number(text)) return std::nullopt;
  }
  return header;
}

// After a block: the next header line, read; false at the end of the input,
// and nothing where lines no block holds read as sample lines.
std::optional<bool> next_header(PlanInput& input, long long count) {
  // After a block whose count is a multiple of five: its empty remainder
  // line, or the next header in its place.
  if (count % 5 == 0) {
    if (input.reader.at_end()) return false;
    input.read();
    if (is_block_header(input.line)) return true;
    if (looks_like_sample_line(input.line)) return std::nullopt;
  }
  while (input.read()) {
    if (is_block_header(input.line)) return true;
    if (looks_like_sample_line(input.line)) return std::nullopt;  // samples no block holds
  }
  return false;
}

std::optional<ExportPlan> plan_blocks(const ByteSource& source, std::uint64_t size, long long piece_lines,
                                      std::size_t most_blocks, const PassSamples& pass_samples) {
  SourceSlice whole(source, 0, size);
  PlanInput input(whole);
  ExportPlan plan;
  plan.piece_lines = piece_lines;
  bool found = false;
  while (!found && input.read()) found = is_block_header(input.line);
  while (found) {
    const PlannedLine header{input.line_at, input.line.size()};
    const std::string next_key = set_key(after_first(input.line, ':'));
    const auto lines = plan_header_lines(input);
    if (!lines) return std::nullopt;
    if (plan.sets.empty() || next_key != plan.sets.back().key)
      plan.sets.push_back({.key = next_key, .first_block = plan.blocks.size()});
    PlannedSet& set = plan.sets.back();
    const long long count = lines->count;
    if (set.count == 0 && count > 0) {
      set.header = header;
      set.start_line = lines->start_line;
    }
    ++set.blocks;
    set.count += count;
    if (set.count > ChannelSet::most_samples || plan.blocks.size() == most_blocks) return std::nullopt;
    PlannedBlock block{.samples_from = input.reader.next_offset(),
                       .count = count,
                       .sample_lines = count / 5 + (count % 5 != 0 ? 1 : 0),
                       .first_piece = plan.piece_starts.size(),
                       .count_line = lines->count_line,
                       .set = plan.sets.size() - 1,
                       .first = set.count - count};
    if (!pass_samples(input.reader, block.sample_lines, plan)) return std::nullopt;
    block.samples_to = input.reader.next_offset();
    block.pieces = plan.piece_starts.size() - block.first_piece;
    plan.samples += count;
    plan.blocks.push_back(block);
    const auto next = next_header(input, count);
    if (!next) return std::nullopt;
    found = *next;
  }
  if (plan.blocks.empty() || input.reader.overlong_line() != 0 || input.reader.unended_line() != 0) return std::nullopt;
  plan.size = input.reader.next_offset();  // read to its end
  return plan;
}

}  // namespace

std::optional<ExportPlan> plan_export_in_order(const ByteSource& source, long long piece_lines,
                                               std::size_t most_blocks) {
  return plan_blocks(source, UINT64_MAX, piece_lines, most_blocks,
                     [piece_lines](LineReader& input, long long lines, ExportPlan& plan) {
                       std::string_view line;
                       for (long long i = 0; i < lines; ++i) {
                         if (i % piece_lines == 0) plan.piece_starts.push_back({input.next_offset(), i});
                         // A line of the usual shape holds no colon, and a header line does.
                         if (!input.read_line(line) || line.find(':') != std::string_view::npos) return false;
                       }
                       return true;
                     });
}

std::optional<ExportPlan> plan_export(const ByteSource& source, long long piece_lines, const PlanScan& scan,
                                      std::size_t most_blocks) {
  const std::optional<LineIndex> index = index_lines(source, scan.chunk_bytes, scan.on_every_thread);
  if (!index) return plan_export_in_order(source, piece_lines, most_blocks);
  // A last line without a line end: the plan reading in order gives none.
  if (index->size == 0 || !index->ends_in_line_feed) return std::nullopt;
  return plan_blocks(source, index->size, piece_lines, most_blocks,
                     [&](LineReader& input, long long lines, ExportPlan& plan) {
                       const long long first = input.line_number();  // lines before the first sample line
                       if (first + lines > index->line_feeds || index->colon_among(first, lines)) return false;
                       for (long long i = 0; i < lines; i += piece_lines)
                         plan.piece_starts.push_back({index->line_start(first + i), i});
                       input.skip_lines(index->line_start(first + lines), lines);
                       return true;
                     });
}

}  // namespace chansplit
