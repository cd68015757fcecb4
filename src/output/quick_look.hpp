// The quick look: one SVG picture of the written sets on a shared clock-time
// axis, with the common window shaded and the run's problems drawn where they
// are, for a glance at the traces before filtering.
//
// Each set is summarised when it is complete, while its samples are still in
// the store: at most one min/max pair per pixel column of the trace area, so
// the picture's size and cost do not grow with the sample count. Everything
// else it keeps is capped too (panels, marks, lists, texts), so any export
// gives a picture of bounded memory and size.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "io/files.hpp"
#include "taurus/whole_sample.hpp"

namespace chansplit {

// Pixel columns of the trace area: the most min/max pairs kept for a set.
inline constexpr int quick_look_columns = 1200;
// Panels drawn; later sets are named under the panels.
inline constexpr int quick_look_panels = 36;
// Marks kept for a set; further ones are only counted.
inline constexpr int quick_look_marks = 32;
// Text of a list under the panels (names, reasons) before it is cut short.
inline constexpr std::size_t quick_look_list_bytes = 4096;
// Characters kept of a text from the export (station text, names).
inline constexpr std::size_t quick_look_text_length = 120;

// A block boundary where the data file's time axis parts from the recording.
struct TraceMark {
  enum class Kind { gap, overlap, rate_change };
  Kind kind = Kind::gap;
  long long sample = 0;  // index in the data file of the later block's first sample
  double seconds = 0;    // size of a gap or an overlap
  double from_rate = 0;  // a rate change, in Hz
  double to_rate = 0;
};

// What the run said of a set while it was gathered, as its panel says it.
struct TraceProblems {
  std::vector<TraceMark> marks;  // the first quick_look_marks, in order
  long long gaps = 0;            // all of them, by kind
  long long overlaps = 0;
  long long rate_changes = 0;
  long long damaged_lines = 0;      // sample lines whose values are not as written
  long long odd_count_lines = 0;    // not a plain whole number, negative, or no number
  long long unconverted_lines = 0;  // sample lines that no block holds
  long long count_misfits = 0;      // blocks whose count is at odds with their times
  long long blocks_left_out = 0;
  void add_mark(const TraceMark& mark);
  long long mark_count() const { return gaps + overlaps + rate_changes; }
};

// One written set as the picture draws it. Times are seconds on the run's
// clock, after midnight of its first day.
struct TraceSummary {
  std::string file_name;     // cut as cut_export_text does
  std::string station_text;  // as the export gives it, 8-bit text, cut
  long long sample_count = 0;
  double rate = 0;           // samples per second, as the data file has it
  double interval = 0;       // seconds, as the data file has it
  double start_seconds = 0;  // the first sample
  double end_seconds = 0;    // the last sample on the data file's axis: start + (count - 1) x interval
  // Over all samples, which the store holds as the data file writes them:
  // rounded half away from zero.
  long long minimum = 0;
  long long maximum = 0;
  // One pair per column, min(sample_count, quick_look_columns) of them; the
  // samples are spread evenly over the columns.
  std::vector<WholeSample> column_min;
  std::vector<WholeSample> column_max;
  TraceProblems problems;
};

// One streaming pass over the samples; allocates only the column pairs.
TraceSummary summarise_trace(std::string_view file_name, std::string_view station_text, const WholeSample* samples,
                             long long count, double interval, double start_seconds);

// The same summary from the extremes of each column's samples, which
// `extremes` gives for the samples from its first argument's index to
// before its second's.
TraceSummary summarise_trace_by_columns(
    std::string_view file_name, std::string_view station_text, long long count, double interval, double start_seconds,
    const std::function<std::pair<WholeSample, WholeSample>(long long, long long)>& extremes);

// The same summary from samples that come a share at a time: `next` fills
// up to its second argument's count of samples into its first, in order,
// from the first. Binned by the final count, so the columns are those
// summarise_trace gives.
TraceSummary summarise_trace_in_shares(std::string_view file_name, std::string_view station_text, long long count,
                                       double interval, double start_seconds,
                                       const std::function<void(WholeSample*, long long)>& next);

// Entries of a list under the panels, kept while their text stays within
// quick_look_list_bytes; all are counted.
struct CappedList {
  std::vector<std::string> entries;
  long long count = 0;
  std::size_t bytes = 0;
  void add(std::string entry);
};

// The whole picture.
struct QuickLook {
  std::string title;                 // the export's name
  std::vector<TraceSummary> panels;  // the first quick_look_panels sets written, in write order
  CappedList undrawn;                // names of the further sets written
  CappedList refused;                // "name: reason" of the sets not written
  double window_start = 0;           // the common window on the run's clock
  double window_end = 0;
  bool window_empty = true;
  // The run clock's first day (days since 1970-01-01); none when the run
  // goes by the time of day alone.
  std::optional<long long> first_day;

  // Whether a further set written gets its panel (summarised only then);
  // else add_undrawn names it under the panels.
  bool has_room() const { return panels.size() < static_cast<std::size_t>(quick_look_panels); }
};

// A text from the export cut to quick_look_text_length characters, the last
// being an ellipsis when anything was cut. The ellipsis is Windows-1252's
// byte 0x85, since the picture takes export text as Windows-1252.
std::string cut_export_text(std::string_view text);

// A set written beyond the panels drawn, and a set not written with the
// reason in a few words ("no positive sampling rate").
void add_undrawn(QuickLook& picture, std::string_view file_name);
void add_refused(QuickLook& picture, std::string_view file_name, std::string_view reason);

// The picture's width in pixels.
int quick_look_width();

// Plain SVG 1.1 in 7-bit text, no scripts, no external references. Text from
// the export is taken as Windows-1252 (xml_text in svg_text.hpp).
void write_quick_look(OutputFile& file, const QuickLook& picture);

}  // namespace chansplit
