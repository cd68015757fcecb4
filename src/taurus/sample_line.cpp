#include "taurus/sample_line.hpp"

#include <cstdint>
#include <cstring>

#include "io/line_search.hpp"
#include "io/simd.hpp"
#include "io/text.hpp"
#include "taurus/block_header.hpp"
#include "taurus/sample_line_check.hpp"
#include "taurus/sample_line_paths.hpp"

namespace chansplit {

// The plain path, for any line: each value as lenient_value reads it.
void parse_sample_line(std::string_view line, double* entries, int count) {
  const char* p = line.data();
  const char* const last = p + line.size();
  for (int k = 0; k < count; ++k) {
    p = parse_lenient(p, last, entries[k]);
    const char* comma =
        p < last && *p == ',' ? p : static_cast<const char*>(std::memchr(p, ',', static_cast<std::size_t>(last - p)));
    if (comma == nullptr) {
      for (int rest = k + 1; rest < count; ++rest) entries[rest] = entries[k];
      return;
    }
    p = comma + 1;
  }
}

namespace {

// A value as read goes into the store rounded; one that does not fit is kept
// saturated to WholeSample's range and, if it is the first, traced.
void store_value(double value, WholeSample* entry, LineTrace& trace) {
  if (sample_fits(value)) {
    *entry = static_cast<WholeSample>(round_half_away(value));
    return;
  }
  *entry = value > 0 ? INT32_MAX : INT32_MIN;  // NaN never comes from lenient reading
  if (trace.at == nullptr) {
    trace.at = entry;
    trace.value = value;
  }
}

}  // namespace

void store_plain_line(std::string_view line, WholeSample* entries, int count, LineTrace& trace) {
  double values[5];
  parse_sample_line(line, values, count);
  for (int k = 0; k < count; ++k) store_value(values[k], entries + k, trace);
  // Only lines off the usual shape come here, so only they pay for the check.
  const LineFault fault = check_sample_line(line, count);
  if (fault.found_fault()) [[unlikely]]
    trace.note_fault(entries, fault);
}

namespace {

// `entries` is where the run's first line was stored; its lines fill five entries each.
void note(SampleMisfit& misfit, SampleLineFaults& faults, const LineTrace& trace, const WholeSample* entries) {
  if (trace.at != nullptr) misfit.keep_first({trace.at - entries, trace.value});
  if (trace.faulty_lines > 0) {
    faults.add({.lines = trace.faulty_lines,
                .first_index = (trace.fault_at - entries) / 5,
                .first = trace.first_fault,
                .last_index = (trace.last_fault_at - entries) / 5,
                .last = trace.last_fault});
  }
}

bool read_lines_plain(LineReader& input, WholeSample* entries, long long lines, LineTrace& trace,
                      std::string_view& header) {
  std::string_view line;
  for (long long i = 0; i < lines; ++i, entries += 5) {
    if (!input.next_line(line) || !store_unusual_line(line, entries, trace, header)) return false;
  }
  return true;
}

// A path's kernels: its loop over a block's full lines, and its store of one
// line of the usual shape (none on the plain path).
struct LinePath {
  bool (*read_lines)(LineReader& input, WholeSample* entries, long long lines, LineTrace& trace,
                     std::string_view& header);
  bool (*store_one_usual_line)(std::string_view line, WholeSample* entries);
};

// Indexed by VectorPath. A path this build lacks is never active; it stands
// here as the plain one.
constexpr LinePath plain_line_path{read_lines_plain, nullptr};
constexpr LinePath line_paths[vector_path_count] = {
    plain_line_path,
#if CHANSPLIT_SSE2
    {read_lines_sse2, store_one_usual_line_sse2},
#else
    plain_line_path,
#endif
#if CHANSPLIT_RUNTIME_PATHS
    {read_lines_avx2, store_one_usual_line_avx2},
#else
    plain_line_path,
#endif
};

const LinePath& active_line_path() { return line_paths[static_cast<int>(active_path())]; }

// One line of up to five entries.
void parse_line(std::string_view line, WholeSample* entries, int count, LineTrace& trace) {
  const auto store_usual = active_line_path().store_one_usual_line;
  if (store_usual != nullptr && count == 5 && line.size() < short_line && store_usual(line, entries)) return;
  store_plain_line(line, entries, count, trace);
}

}  // namespace

void store_sample_line(std::string_view line, WholeSample* entries, int count, SampleMisfit& misfit,
                       SampleLineFaults& faults) {
  LineTrace trace;
  store_plain_line(line, entries, count, trace);
  note(misfit, faults, trace, entries);
}

void parse_padded_sample_line(std::string_view line, WholeSample* entries, int count, SampleMisfit& misfit,
                              SampleLineFaults& faults) {
  LineTrace trace;
  parse_line(line, entries, count, trace);
  note(misfit, faults, trace, entries);
}

bool read_full_sample_lines(LineReader& input, WholeSample* entries, long long lines, SampleMisfit& misfit,
                            SampleLineFaults& faults, std::string_view& header) {
  LineTrace trace;
  const bool complete = active_line_path().read_lines(input, entries, lines, trace, header);
  note(misfit, faults, trace, entries);
  return complete;
}

}  // namespace chansplit
