/*
 * Turns the picture's panels into pixel positions and a shared time axis. Panels stack downwards
 * from the title band, and their heights grow with the number of strings panel_warnings returns,
 * so the height and trace area functions agree only while both count them alike.
 */
#include "output/quick_look_layout.hpp"

#include <algorithm>
#include <cmath>

#include "output/quick_look_words.hpp"
#include "taurus/time_of_day.hpp"

namespace chansplit {

Axis axis_of(const QuickLook& picture) {
  // Needs at least one panel, since front() on an empty vector is undefined.
  Axis axis{picture.panels.front().start_seconds, picture.panels.front().end_seconds};
  for (const TraceSummary& panel : picture.panels) {
    axis.start = std::min(axis.start, panel.start_seconds);
    axis.end = std::max(axis.end, panel.end_seconds);
  }
  if (!picture.window_empty) {
    // Taken before either end moves, so both limits use the samples' span: samples from 0 to 100
    // with a window from 50 to 500 give an axis from 0 to 200.
    const double span = axis.end - axis.start;
    axis.start = std::max(std::min(axis.start, picture.window_start), axis.start - span);
    axis.end = std::min(std::max(axis.end, picture.window_end), axis.end + span);
  }
  if (!(axis.end - axis.start > 1e-6)) {  // a single instant still gets an axis
    axis.start -= 0.5;
    axis.end += 0.5;
  }
  return axis;
}

double tick_step(double span, int& decimals) {
  static constexpr double steps[] = {0.001, 0.002, 0.005, 0.01, 0.02,  0.05,  0.1,   0.2,  0.5, 1,
                                     2,     5,     10,    15,   20,    30,    60,    120,  300, 600,
                                     900,   1800,  3600,  7200, 10800, 21600, 43200, 86400};
  for (const double step : steps) {
    if (span / step <= 8) {
      decimals = step >= 1 ? 0 : step >= 0.1 ? 1 : step >= 0.01 ? 2 : 3;
      return step;
    }
  }
  decimals = 0;
  // Past eight days the step is whole days: ten days give ceil(1.25), so 2 days and five
  // intervals.
  return std::ceil(span / 8 / seconds_per_day) * seconds_per_day;
}

int panel_height(const TraceSummary& panel) {
  return label_band + static_cast<int>(panel_warnings(panel.problems).size()) * warning_line + trace_height + panel_gap;
}

int panels_bottom(const QuickLook& picture) {
  int bottom = title_band;
  for (const TraceSummary& panel : picture.panels) bottom += panel_height(panel);
  return bottom - panel_gap;
}

QuickLookArea quick_look_trace_area(const QuickLook& picture, int panel) {
  int top = title_band;
  for (int i = 0; i < panel; ++i) top += panel_height(picture.panels[static_cast<std::size_t>(i)]);
  const auto warnings = panel_warnings(picture.panels[static_cast<std::size_t>(panel)].problems).size();
  return {margin_left, top + label_band + static_cast<int>(warnings) * warning_line, quick_look_columns, trace_height};
}

int quick_look_width() { return margin_left + quick_look_columns + margin_right; }

}  // namespace chansplit
