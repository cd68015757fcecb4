// Where the sample lines of every block of an export stand, found in one
// pass that reads lines but parses no sample, so that the blocks' sample
// lines can be parsed and written in pieces on several threads while the
// export is read in order for everything else. Only an export whose every
// block is of the usual shape gets a plan; any other is converted in order.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "io/files.hpp"
#include "io/line_index.hpp"

namespace chansplit {

struct PlannedBlock {
  std::uint64_t samples_from = 0;  // byte offset of the first sample line
  std::uint64_t samples_to = 0;    // and past the last (the remainder line's end)
  long long count = 0;             // samples, as the count line gives them
  long long sample_lines = 0;      // count / 5 full lines, and the remainder line where count % 5 is not 0
  std::size_t first_piece = 0;     // its pieces in ExportPlan::piece_starts
  std::size_t pieces = 0;
  long long count_line = 0;  // its line number
  std::size_t set = 0;       // in ExportPlan::sets
  long long first = 0;       // its first sample's index in the set
};

// A line of the export by where it stands, not held: a header line may be
// a megabyte long, and a plan holds one for every set.
struct PlannedLine {
  std::uint64_t offset = 0;
  std::size_t length = 0;  // without its line end
};

// Consecutive blocks of one key. Line 1 of its data file is as reading the
// blocks in order opens it: from the first block that holds samples, its
// header's value after the first colon and its start line.
struct PlannedSet {
  std::string key = {};
  std::size_t first_block = 0;
  std::size_t blocks = 0;
  long long count = 0;
  PlannedLine header = {};
  PlannedLine start_line = {};
};

// That line's text, read again.
std::string planned_line(const ByteSource& source, const PlannedLine& line);

struct ExportPlan {
  std::vector<PlannedBlock> blocks;  // in the export's order
  std::vector<PlannedSet> sets;
  // Where each piece begins: a byte offset and its first line, counted
  // from its block's first sample line. A block's pieces cover its sample
  // lines in order, piece_lines at a time.
  struct PieceStart {
    std::uint64_t offset = 0;
    long long line = 0;
  };
  std::vector<PieceStart> piece_starts;
  long long piece_lines = 0;
  long long samples = 0;   // of all blocks
  std::uint64_t size = 0;  // of the export, in bytes
};

// The plan, or nothing where a block is not of the usual shape: a header
// line among its lines, a count line that is not a plain whole number of at
// least 0, a sample line that holds a colon, lines between blocks that read
// as sample lines, a line longer than LineReader::max_line, a last line
// without a line end, a set of more than ChannelSet::most_samples; and
// where there are more than `most_blocks` blocks. `source` is read with
// read_at, from its start, and is left where it was.
//
// Its line ends and the lines that hold a colon are first found in chunks
// of `chunk_bytes` on the threads `on_every_thread` gives (the caller's
// only where it is empty); then the lines outside the blocks' sample lines
// are read in order, and a block's sample lines are passed over once the
// line ends tell where they end and that none holds a colon.
struct PlanScan {
  OnEveryThread on_every_thread = {};
  std::size_t chunk_bytes = 512 * 1024;
};
std::optional<ExportPlan> plan_export(const ByteSource& source, long long piece_lines, const PlanScan& scan = {},
                                      std::size_t most_blocks = 50'000);
// The same plan from every line read in order: where the chunks found a
// line longer than LineReader::max_line, or too many lines with a colon.
std::optional<ExportPlan> plan_export_in_order(const ByteSource& source, long long piece_lines,
                                               std::size_t most_blocks = 50'000);

// Where the export no longer holds what its plan found in it: it was cut,
// grown or written over while it was converted.
inline FileError export_changed() { return FileError("the export changed while it was converted", ""); }
// Whether a positioned source still holds `size` bytes, no fewer and no more.
bool ends_at(const ByteSource& source, std::uint64_t size);

// The bytes of a positioned source from `from` to before `to`, as a source
// of its own (read_at, so threads can each read their part).
class SourceSlice final : public ByteSource {
 public:
  SourceSlice(const ByteSource& source, std::uint64_t from, std::uint64_t to) : source_(source), at_(from), to_(to) {}
  std::size_t read(char* buffer, std::size_t size) override;
  void skip(long long bytes) override { at_ += static_cast<std::uint64_t>(bytes); }

 private:
  const ByteSource& source_;
  std::uint64_t at_;
  std::uint64_t to_;
};

}  // namespace chansplit
