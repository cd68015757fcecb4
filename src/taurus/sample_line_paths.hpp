// What the sample-line parser's paths share: the plain rule and the choice of
// path (sample_line.cpp) and the vector kernels, a file a path
// (sample_line_sse2.cpp, sample_line_avx2.cpp). Only those files include it.
#pragma once

#include <string_view>

#include "io/line_reader.hpp"
#include "io/simd.hpp"
#include "taurus/block_header.hpp"
#include "taurus/line_shape.hpp"
#include "taurus/sample_line_check.hpp"
#include "taurus/whole_sample.hpp"

namespace chansplit {

// What a run of entries leaves for the messages: where the first misfit was
// stored and its value as read, and the lines not as their block says, with
// where the first of them was stored.
struct LineTrace {
  const WholeSample* at = nullptr;
  double value = 0;
  long long faulty_lines = 0;
  const WholeSample* fault_at = nullptr;
  LineFault first_fault;
  const WholeSample* last_fault_at = nullptr;
  LineFault last_fault;

  void note_fault(const WholeSample* entries, const LineFault& fault) {
    last_fault_at = entries;
    last_fault = fault;
    if (faulty_lines++ > 0) return;
    fault_at = entries;
    first_fault = fault;
  }
};

// The plain rule for one line of `count` entries, its faults noted in trace.
void store_plain_line(std::string_view line, WholeSample* entries, int count, LineTrace& trace);

// A line not of the recorder's sample shape goes by the plain rule, unless it
// is a block header: no sample line holds "StnLocChn:", so that line ends the
// block's sample lines and opens the next block. Lines of the usual shape hold
// no colon, so the test costs nothing on the fast paths.
[[gnu::always_inline]] inline bool store_unusual_line(std::string_view line, WholeSample* entries, LineTrace& trace,
                                                      std::string_view& header) {
  if (is_block_header(line)) [[unlikely]] {
    header = line;
    return false;
  }
  store_plain_line(line, entries, 5, trace);
  return true;
}

#if CHANSPLIT_SSE2
// A line of five entries, stored on the SSE2 path if it has the usual shape;
// false (nothing stored) for any other line, which goes the plain way.
bool store_one_usual_line_sse2(std::string_view line, WholeSample* entries);
// Up to `lines` full sample lines on the SSE2 path, as read_full_sample_lines.
bool read_lines_sse2(LineReader& input, WholeSample* entries, long long lines, LineTrace& trace,
                     std::string_view& header);
#endif

#if CHANSPLIT_RUNTIME_PATHS
// The same on the AVX2 path, for a processor with AVX2 (can_run).
bool store_one_usual_line_avx2(std::string_view line, WholeSample* entries);
bool read_lines_avx2(LineReader& input, WholeSample* entries, long long lines, LineTrace& trace,
                     std::string_view& header);
#endif

}  // namespace chansplit
