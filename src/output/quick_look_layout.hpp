// The quick look's layout: where each panel's trace area lies, and the time
// axis the panels share.
#pragma once

#include "output/quick_look.hpp"

namespace chansplit {

// Layout, in pixels. Every panel has a label band above its trace area, and
// a line for each warning under that; the time axis and the notes follow the
// last panel.
inline constexpr int margin_left = 100;
inline constexpr int margin_right = 72;  // room for half the last tick label, and the zero line's label
inline constexpr int title_band = 52;
inline constexpr int label_band = 24;
inline constexpr int warning_line = 16;
inline constexpr int trace_height = 110;
inline constexpr int panel_gap = 14;
inline constexpr int axis_band = 66;
inline constexpr int note_line = 20;
inline constexpr double trace_padding = 6;  // keeps the extremes off the frame

// A panel's trace area, in pixels.
struct QuickLookArea {
  int left, top, width, height;
};

struct Axis {
  double start = 0;
  double end = 1;
  double x(double seconds) const { return margin_left + (seconds - start) / (end - start) * quick_look_columns; }
};

// The shared axis: from the earliest first sample to the latest last one,
// and on over the common window where the control file's `twi` reaches past
// the samples (after a gap, say), so that the shading shows where it ends.
// It reaches on by at most the samples' own span, so that a wrong end time
// cannot squeeze the traces into a sliver.
Axis axis_of(const QuickLook& picture);

// The smallest step of the 1-2-5 kind (or whole minutes and hours beyond a
// minute) that gives at most eight intervals; `decimals` the tick labels'.
double tick_step(double span, int& decimals);

// A panel's height with its label band, its warnings and the gap after it.
int panel_height(const TraceSummary& panel);

// Under the last panel: where the axis and the notes begin.
int panels_bottom(const QuickLook& picture);

QuickLookArea quick_look_trace_area(const QuickLook& picture, int panel);

}  // namespace chansplit
