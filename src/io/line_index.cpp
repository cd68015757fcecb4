#include "io/line_index.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>

#include "io/line_reader.hpp"
#include "io/line_search.hpp"

namespace chansplit {

namespace {

constexpr std::uint64_t no_feed = UINT64_MAX;

// Without the POPCNT instruction (the baseline x86-64 build) std::popcount
// is a call into the compiler's library for every 64 bytes scanned.
inline int ones(std::uint64_t bits) {
#if defined(__POPCNT__) || !(defined(__x86_64__) || defined(__i386__))
  return std::popcount(bits);
#else
  bits -= (bits >> 1) & 0x5555555555555555;
  bits = (bits & 0x3333333333333333) + ((bits >> 2) & 0x3333333333333333);
  bits = (bits + (bits >> 4)) & 0x0f0f0f0f0f0f0f0f;
  return static_cast<int>((bits * 0x0101010101010101) >> 56);
#endif
}

// What one chunk holds, its lines counted from the chunk's start (the line
// it begins in is its line 0).
struct ChunkScan {
  std::size_t bytes = 0;
  long long feeds = 0;
  std::vector<std::uint64_t> marks;
  std::uint64_t first_feed = no_feed;  // offsets in the source
  std::uint64_t last_feed = no_feed;
  std::uint64_t longest = 0;  // bytes between two line feeds of the chunk
  std::vector<std::pair<long long, long long>> colon_lines;
  bool last_is_feed = false;
};

void add_colon_line(std::vector<std::pair<long long, long long>>& runs, long long line) {
  if (!runs.empty() && runs.back().second + 1 >= line)
    runs.back().second = line;
  else
    runs.emplace_back(line, line);
}

// `data` holds `bytes` bytes from `from` on and 64 readable bytes more.
void scan_chunk(const char* data, std::size_t bytes, std::uint64_t from, std::size_t most_colon_runs, ChunkScan& scan) {
  scan.bytes = bytes;
  long long feeds = 0;
  for (std::size_t at = 0; at < bytes; at += 64) {
    std::uint64_t ends = bytes_equal(data + at, '\n');
    std::uint64_t colons = bytes_equal(data + at, ':');
    if (bytes - at < 64) {
      const std::uint64_t inside = (std::uint64_t{1} << (bytes - at)) - 1;
      ends &= inside;
      colons &= inside;
    }
    for (; colons != 0 && scan.colon_lines.size() <= most_colon_runs; colons &= colons - 1) {
      const std::uint64_t before = (std::uint64_t{1} << std::countr_zero(colons)) - 1;
      add_colon_line(scan.colon_lines, feeds + ones(ends & before));
    }
    if (ends == 0) continue;
    const std::uint64_t first = from + at + static_cast<std::uint64_t>(std::countr_zero(ends));
    if (scan.last_feed == no_feed)
      scan.first_feed = first;
    else
      scan.longest = std::max(scan.longest, first - scan.last_feed - 1);
    scan.last_feed = from + at + 63 - static_cast<std::uint64_t>(std::countl_zero(ends));
    const int here = ones(ends);
    if (feeds % LineIndex::marks_every + here >= LineIndex::marks_every) {
      long long feed = feeds;
      for (std::uint64_t left = ends; left != 0; left &= left - 1)
        if (++feed % LineIndex::marks_every == 0)
          scan.marks.push_back(from + at + static_cast<std::uint64_t>(std::countr_zero(left)) + 1);
    }
    feeds += here;
  }
  scan.feeds = feeds;
  scan.last_is_feed = bytes > 0 && data[bytes - 1] == '\n';
}

// The chunks' scans joined into the index, in order up to the first chunk
// that ended short; nothing where too many runs of colon lines or a line
// too long for the reader makes the index of no use.
std::optional<LineIndex> joined_index(const ByteSource& source, std::deque<ChunkScan>& scans, std::size_t end,
                                      std::size_t chunk_bytes, std::size_t most_colon_runs) {
  LineIndex index;
  index.source = &source;
  std::uint64_t last_feed = no_feed;
  std::uint64_t longest = 0;
  for (std::size_t k = 0; k <= end && k < scans.size(); ++k) {
    ChunkScan& scan = scans[k];
    const std::uint64_t from = static_cast<std::uint64_t>(k) * chunk_bytes;
    index.size = from + scan.bytes;
    for (const auto& [first, last] : scan.colon_lines) {
      add_colon_line(index.colon_lines, index.line_feeds + first);
      index.colon_lines.back().second = index.line_feeds + last;
    }
    if (index.colon_lines.size() > most_colon_runs) return std::nullopt;
    if (scan.first_feed != no_feed) {
      longest = std::max({longest, scan.longest, scan.first_feed - (last_feed == no_feed ? 0 : last_feed + 1)});
      last_feed = scan.last_feed;
    }
    if (scan.bytes > 0) index.ends_in_line_feed = scan.last_is_feed;
    index.chunks.push_back(
        {.from = from, .feeds_before = index.line_feeds, .feeds = scan.feeds, .marks = std::move(scan.marks)});
    index.line_feeds += scan.feeds;
  }
  longest = std::max(longest, index.size - (last_feed == no_feed ? 0 : last_feed + 1));
  if (longest > LineReader::max_line) return std::nullopt;
  return index;
}

}  // namespace

std::uint64_t LineIndex::line_start(long long line) const {
  if (line <= 0) return 0;
  // The chunk that holds the line-th line feed.
  const auto chunk = std::partition_point(chunks.begin(), chunks.end(),
                                          [line](const Chunk& c) { return c.feeds_before + c.feeds < line; });
  long long left = line - chunk->feeds_before;
  const auto mark = static_cast<std::size_t>(left / marks_every);
  std::uint64_t at = mark == 0 ? chunk->from : chunk->marks[mark - 1];
  left -= static_cast<long long>(mark) * marks_every;
  char buffer[4096];
  while (left > 0) {
    const std::size_t got = source->read_at(static_cast<long long>(at), buffer, sizeof buffer);
    if (got == 0) return size;  // the source shrank since it was indexed
    for (const char* p = buffer; left > 0;) {
      const auto* feed = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(buffer + got - p)));
      if (feed == nullptr) break;
      p = feed + 1;
      if (--left == 0) return at + static_cast<std::uint64_t>(p - buffer);
    }
    at += got;
  }
  return at;
}

bool LineIndex::colon_among(long long first, long long lines) const {
  const auto run = std::partition_point(colon_lines.begin(), colon_lines.end(),
                                        [first](const std::pair<long long, long long>& r) { return r.second < first; });
  return run != colon_lines.end() && run->first < first + lines;
}

std::optional<LineIndex> index_lines(const ByteSource& source, std::size_t chunk_bytes,
                                     const OnEveryThread& on_every_thread, std::size_t most_colon_runs) {
  // Chunks are taken in turn until one ends short; a deque keeps each in
  // place while others are added.
  std::mutex lock;
  std::deque<ChunkScan> scans;
  std::size_t next = 0;
  std::size_t end = SIZE_MAX;  // the first chunk that ended short
  std::atomic<bool> failed = false;
  const auto work = [&] {
    try {
      const auto data = std::make_unique_for_overwrite<char[]>(chunk_bytes + 64);
      for (;;) {
        ChunkScan* scan = nullptr;
        std::size_t k = 0;
        {
          const std::lock_guard hold(lock);
          if (next >= end || failed) return;
          k = next++;
          if (scans.size() <= k) scans.resize(k + 1);
          scan = &scans[k];
        }
        const std::uint64_t from = static_cast<std::uint64_t>(k) * chunk_bytes;
        const std::size_t got = source.read_at(static_cast<long long>(from), data.get(), chunk_bytes);
        std::memset(data.get() + got, 0, 64);
        scan_chunk(data.get(), got, from, most_colon_runs, *scan);
        if (scan->colon_lines.size() > most_colon_runs) failed = true;
        if (got < chunk_bytes) {
          const std::lock_guard hold(lock);
          end = std::min(end, k);
        }
      }
    } catch (...) {
      failed = true;  // reading in order meets it again and says it
    }
  };
  if (on_every_thread)
    on_every_thread(work);
  else
    work();
  if (failed) return std::nullopt;

  return joined_index(source, scans, end, chunk_bytes, most_colon_runs);
}

}  // namespace chansplit
