// Where the lines of a positioned source end and which of them hold a
// colon, found in chunks on several threads: enough to pass over a run of
// lines without reading them, once it is known that none holds a colon.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "io/files.hpp"

namespace chansplit {

// Runs `work` on each thread it has, the caller's included, and returns
// when every one has returned.
using OnEveryThread = std::function<void(const std::function<void()>& work)>;

struct LineIndex {
  // Where line `line` (counted from 0) begins: after the line-th line feed.
  std::uint64_t line_start(long long line) const;
  // Whether any of the `lines` lines from line `first` on holds a colon.
  bool colon_among(long long first, long long lines) const;

  struct Chunk {
    std::uint64_t from = 0;
    long long feeds_before = 0;  // in the chunks before it
    long long feeds = 0;
    // The offset after every marks_every-th line feed of the chunk.
    std::vector<std::uint64_t> marks;
  };
  static constexpr long long marks_every = 64;
  const ByteSource* source = nullptr;
  std::uint64_t size = 0;
  long long line_feeds = 0;
  bool ends_in_line_feed = false;
  std::vector<Chunk> chunks;
  // The lines that hold a colon, as runs of consecutive lines [first, last].
  std::vector<std::pair<long long, long long>> colon_lines;
};

// The index, or nothing where a line is longer than LineReader::max_line
// (its CR included), more than `most_colon_runs` runs of lines hold a
// colon, or reading failed: the caller then reads the lines in order.
std::optional<LineIndex> index_lines(const ByteSource& source, std::size_t chunk_bytes,
                                     const OnEveryThread& on_every_thread, std::size_t most_colon_runs = 200'000);

}  // namespace chansplit
