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
    faults.add(
        {.lines = trace.faulty_lines, .first_index = (trace.fault_at - entries) / 5, .first = trace.first_fault});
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

bool read_lines(LineReader& input, WholeSample* entries, long long lines, LineTrace& trace, std::string_view& header,
                VectorPath path) {
  switch (path) {
#if CHANSPLIT_RUNTIME_PATHS
    case VectorPath::avx2: return read_lines_avx2(input, entries, lines, trace, header);
#endif
#if CHANSPLIT_SSE2
    case VectorPath::sse2: return read_lines_sse2(input, entries, lines, trace, header);
#endif
    default: return read_lines_plain(input, entries, lines, trace, header);
  }
}

// One line of up to five entries.
void parse_line(std::string_view line, WholeSample* entries, int count, LineTrace& trace,
                [[maybe_unused]] VectorPath path) {
#if CHANSPLIT_SSE2
  if (count == 5 && line.size() < short_line) {
#if CHANSPLIT_RUNTIME_PATHS
    if (path == VectorPath::avx2 && store_one_usual_line_avx2(line, entries)) return;
#endif
    if (path == VectorPath::sse2 && store_one_usual_line_sse2(line, entries)) return;
  }
#endif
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
                              SampleLineFaults& faults, VectorPath path) {
  LineTrace trace;
  parse_line(line, entries, count, trace, path);
  note(misfit, faults, trace, entries);
}

bool read_full_sample_lines(LineReader& input, WholeSample* entries, long long lines, SampleMisfit& misfit,
                            SampleLineFaults& faults, std::string_view& header, VectorPath path) {
  LineTrace trace;
  const bool complete = read_lines(input, entries, lines, trace, header, path);
  note(misfit, faults, trace, entries);
  return complete;
}

}  // namespace chansplit
