// The quick look: one SVG picture of every written set on a shared time axis,
// with the common window shaded, for a glance at the traces before filtering.
//
// Each set is summarised when it is complete, while its samples are still in
// the store: at most one min/max pair per pixel column of the trace area, so
// the picture's size and cost do not grow with the sample count.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "io/files.hpp"
#include "taurus/whole_sample.hpp"

namespace chansplit {

// Pixel columns of the trace area: the most min/max pairs kept for a set.
inline constexpr int quick_look_columns = 1200;

// One written set as the picture draws it. Times are seconds on the run's
// clock (the axis labels them as minutes and seconds after midnight).
struct TraceSummary {
  std::string file_name;
  std::string station_text;  // as the export gives it: 8-bit text
  long long sample_count = 0;
  double rate = 0;  // samples per second
  double start_seconds = 0;
  double end_seconds = 0;
  // Over all samples, which the store holds as the data file writes them:
  // rounded half away from zero.
  long long minimum = 0;
  long long maximum = 0;
  // One pair per column, min(sample_count, quick_look_columns) of them; the
  // samples are spread evenly over the columns.
  std::vector<double> column_min;
  std::vector<double> column_max;
};

// One streaming pass over the samples; allocates only the column pairs.
TraceSummary summarise_trace(std::string file_name, std::string station_text, const WholeSample* samples,
                             long long count, double interval, double start_seconds, double end_seconds);

// The whole picture.
struct QuickLook {
  std::string title;                 // the export's name
  std::vector<TraceSummary> panels;  // the written sets, in write order
  std::vector<std::string> refused;  // names of the sets that were not written
  double window_start = 0;           // the common window on the run's clock
  double window_end = 0;
  bool window_empty = true;
};

// Pixel geometry, so that a test can look at a panel's trace area in the
// rendered picture.
struct QuickLookArea {
  int left, top, width, height;
};
int quick_look_width();
QuickLookArea quick_look_trace_area(int panel);

// Plain SVG 1.1 in UTF-8, no scripts, no external references. Text from the
// export is taken as Windows-1252: letters become character references,
// control bytes (and the five bytes Windows-1252 leaves undefined) "\xNN".
void write_quick_look(OutputFile& file, const QuickLook& picture);

// The XML text of 8-bit export text, escaped as above.
std::string xml_text(std::string_view bytes);

// A time on the run's clock as the axis shows it: "623 min 45.25 s", with
// `decimals` digits after the point.
std::string clock_label(double seconds, int decimals);

}  // namespace chansplit
