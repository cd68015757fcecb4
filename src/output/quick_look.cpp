/*
 * Draws the written sets as one SVG picture: a panel for each trace, a shared time axis and notes
 * below. Samples are first reduced to a TraceSummary, which holds the least and greatest value of
 * each column; the summarise functions differ in how they get at the samples. write_quick_look
 * settles the notes first, because the picture's height depends on them, and then writes axis,
 * panels and notes, where later elements cover earlier ones. One Axis serves them all, which keeps
 * grid, shading, traces and marks in line.
 */
#include "output/quick_look.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "io/number_text.hpp"
#include "io/text.hpp"
#include "output/clock_text.hpp"
#include "output/quick_look_layout.hpp"
#include "output/quick_look_words.hpp"
#include "output/svg_text.hpp"

namespace chansplit {
namespace {

constexpr std::string_view font = "DejaVu Sans, Verdana, Arial, Helvetica, sans-serif";
constexpr std::string_view trace_colour = "#1f4e99";
constexpr std::string_view warning_colour = "#c0392b";  // warnings and problem marks
constexpr std::string_view shading = "fill=\"#fbe3a6\" fill-opacity=\"0.6\"";

// A single Windows-1252 byte, not UTF-8: a text that holds it has to pass through xml_text before
// it goes into the picture, which is declared as UTF-8.
constexpr char cp1252_ellipsis = '\x85';

void draw_marks(SvgText& svg, const TraceSummary& panel, const QuickLookArea& area, const Axis& axis) {
  if (panel.problems.marks.empty()) return;
  const double top = area.top;
  const double right = area.left + area.width;
  svg.text += "<g stroke=\"";
  svg.text += warning_colour;
  svg.text += "\" stroke-width=\"1.5\">\n";
  // All the lines are drawn before the first label, so that no mark's line crosses the label of
  // another.
  for (const TraceMark& mark : panel.problems.marks) {
    // The place follows from the sample's index alone, as the trace's columns do, so the line
    // meets the trace at that sample.
    const double x = axis.x(panel.start_seconds + static_cast<double>(mark.sample) * panel.interval);
    svg.line(x, top, x, top + area.height, "");
  }
  svg.text += "</g>\n<g font-size=\"11\" fill=\"";
  svg.text += warning_colour;
  svg.text += "\">\n";
  // Three rows of labels, so that marks close together stay readable; each
  // on a white ground, so that the trace does not hide it.
  int row = 0;
  for (const TraceMark& mark : panel.problems.marks) {
    const double x = axis.x(panel.start_seconds + static_cast<double>(mark.sample) * panel.interval);
    // The baselines lie 13, 27 and 41 below the top, then 13 again.
    const double y = top + 13 + 14 * row;
    row = (row + 1) % 3;
    const std::string label = mark_label(mark);
    // The label's arrow takes six bytes more than the one character it shows as; this number must
    // follow any change to how mark_label writes the arrow.
    const std::size_t shown =
        label.size() - (mark.kind == TraceMark::Kind::rate_change ? 6 : 0);  // the arrow's reference
    // An estimate, as the text is not measured: 6.4 a character and 4 over, so ten characters get
    // a ground 68 wide.
    const double width = static_cast<double>(shown) * 6.4 + 4;
    // Near the right edge both the ground and the text go to the left of the line, so that the
    // label does not run out of the trace area.
    const bool leftwards = x > right - width - 4;
    svg.rect(leftwards ? x - 2 - width : x + 2, y - 10, width, 13, "fill=\"#ffffff\" fill-opacity=\"0.85\"");
    if (leftwards)
      svg.text_line(x - 4, y, "text-anchor=\"end\"", label);
    else
      svg.text_line(x + 4, y, "", label);
  }
  svg.text += "</g>\n";
}

// The panel's title line and its warnings, above the trace area.
void draw_panel_title(SvgText& svg, const TraceSummary& panel, const QuickLookArea& area) {
  const std::vector<std::string> warnings = panel_warnings(panel.problems);
  // Each warning moves the title up by one warning_line, and the last warning's baseline stays 7
  // above the trace area however many there are. The layout has to leave that room above the area.
  const double title_y = area.top - 7 - static_cast<double>(warnings.size()) * warning_line;
  // xml:space keeps the three blanks between the parts, which would otherwise show as one.
  svg.text += "<text x=\"" + std::to_string(area.left) + "\" y=\"" + plain_fixed(title_y, 0) +
              "\" font-size=\"13\" xml:space=\"preserve\"><tspan font-weight=\"bold\">" + xml_text(panel.file_name) +
              "</tspan>   " + xml_text(panel.station_text) + "   <tspan fill=\"#555555\">" +
              std::to_string(panel.sample_count) + (panel.sample_count == 1 ? " sample" : " samples") + " at " +
              general_number_text(panel.rate, 6) + " Hz</tspan></text>\n";
  for (std::size_t i = 0; i < warnings.size(); ++i)
    svg.text_line(area.left, title_y + static_cast<double>(i + 1) * warning_line,
                  "font-size=\"12\" fill=\"" + std::string(warning_colour) + "\"", warnings[i]);
}

// The vertical scale is the panel's own; a flat trace lies on the middle.
struct PanelScale {
  // draw_panel fills these by position, so their order matters.
  double top, height, low, high;
  double y(double value) const {
    // Equal extremes would make the division below 0 by 0.
    if (high == low) return top + height / 2.0;
    // SVG's y grows downwards, so the greatest value lies trace_padding below the top edge and the
    // least trace_padding above the bottom one.
    return top + trace_padding + (high - value) / (high - low) * (height - 2 * trace_padding);
  }
};

// The extremes' labels on the left and the zero line.
void draw_scale(SvgText& svg, const TraceSummary& panel, const QuickLookArea& area, const PanelScale& scale) {
  const double top = area.top;
  const double bottom = area.top + area.height;
  if (panel.minimum == panel.maximum) {  // flat: one value, beside the line
    svg.text_line(area.left - 8, scale.y(scale.low) + 4, "text-anchor=\"end\" font-size=\"11\"",
                  std::to_string(panel.maximum));
  } else {
    svg.text_line(area.left - 8, top + 11, "text-anchor=\"end\" font-size=\"11\"", std::to_string(panel.maximum));
    svg.text_line(area.left - 8, bottom - 3, "text-anchor=\"end\" font-size=\"11\"", std::to_string(panel.minimum));
  }
  // Both tests are strict: a trace from 0 to 500 gets no zero line, as its lower extreme is
  // already labelled 0.
  if (scale.low < 0 && scale.high > 0) {
    // Labelled on the right, where no extreme's label can meet it.
    svg.line(area.left, scale.y(0), area.left + area.width, scale.y(0), "stroke=\"#aab1bc\" stroke-dasharray=\"4,3\"");
    svg.text_line(area.left + area.width + 6, scale.y(0) + 4, "font-size=\"11\" fill=\"#555555\"", "0");
  }
}

// One path keeps the file small: each column is a line to its first value
// and a vertical stroke to its second, the pair's order alternating so that
// the strokes between columns stay short. A column lies at its middle
// sample's place on the data file's axis.
void draw_trace(SvgText& svg, const TraceSummary& panel, const Axis& axis, const PanelScale& scale) {
  const auto columns = static_cast<long long>(panel.column_min.size());
  if (columns == 0) return;
  const long long count = panel.sample_count;
  svg.text += "<path fill=\"none\" stroke=\"";
  svg.text += trace_colour;
  svg.text += "\" stroke-width=\"1.2\" stroke-linejoin=\"round\" d=\"";
  for (long long c = 0; c < columns; ++c) {
    // The same division of the samples as in summarise_trace_by_columns; if the two differed, a
    // column would be drawn away from the samples it stands for. With 10 samples in 4 columns,
    // column 1 holds samples 2 to 4 and is drawn at sample 3.
    const long long first = c * count / columns;
    const long long last = (c + 1) * count / columns - 1;
    const double middle = static_cast<double>(first + last) / 2;
    const double x = axis.x(panel.start_seconds + middle * panel.interval);
    // Two columns of 1 to 5 and 2 to 6 are drawn as 1, 5, 6, 2: the stroke between them goes from
    // 5 to 6 and not from 5 back to 2.
    const double a = c % 2 == 0 ? panel.column_min[c] : panel.column_max[c];
    const double b = c % 2 == 0 ? panel.column_max[c] : panel.column_min[c];
    svg.text += c == 0 ? 'M' : 'L';
    append_short(svg.text, x);
    svg.text += ' ';
    append_short(svg.text, scale.y(a));
    // A single sample still shows as a dot.
    if (b != a || columns == 1) {
      // A column with equal extremes needs no vertical stroke, but a lone sample gets one of half
      // a unit, as a path that only moves to a point draws nothing.
      svg.text += 'V';
      append_short(svg.text, b != a ? scale.y(b) : scale.y(a) + 0.5);
    }
  }
  svg.text += "\"/>\n";
}

// The order decides what covers what: the shading lies lowest, then frame and scale, then the
// trace, and the marks with their labels on top.
void draw_panel(SvgText& svg, const QuickLook& picture, const TraceSummary& panel, int index, const Axis& axis) {
  const QuickLookArea area = quick_look_trace_area(picture, index);
  draw_panel_title(svg, panel, area);
  // The window's shading stays inside the trace area.
  if (!picture.window_empty) {
    const double right = area.left + area.width;
    const double from = std::clamp(axis.x(picture.window_start), static_cast<double>(area.left), right);
    const double to = std::clamp(axis.x(picture.window_end), static_cast<double>(area.left), right);
    // A window wholly beyond the axis is clamped to one edge, where both ends meet and nothing is
    // drawn. A window of a single instant inside the area still gets a strip one unit wide.
    if (to > from || (to == from && from > area.left && from < right))
      svg.rect(from, area.top, std::max(to - from, 1.0), area.height, shading);
  }
  svg.rect(area.left, area.top, area.width, area.height, "fill=\"none\" stroke=\"#9aa3b0\"");
  const PanelScale scale{static_cast<double>(area.top), static_cast<double>(area.height),
                         static_cast<double>(panel.minimum), static_cast<double>(panel.maximum)};
  draw_scale(svg, panel, area, scale);
  draw_trace(svg, panel, axis, scale);
  draw_marks(svg, panel, area, axis);
}

void draw_axis(SvgText& svg, const QuickLook& picture, const Axis& axis) {
  const int panels = static_cast<int>(picture.panels.size());
  const int bottom = panels_bottom(picture);
  int decimals = 0;
  // tick_step also sets decimals. The labels and the day tests below all use that number, so that
  // a tick rounded up to midnight counts as the new day in each of them.
  const double step = tick_step(axis.end - axis.start, decimals);
  // The grid, inside each trace area; one path for all.
  std::vector<double> ticks;
  // The index of the first multiple of step within the axis: a start of 7 with a step of 5 gives
  // 2, a tick at 10. The 1e-9 keeps the tick of a start that lies a rounding error above its
  // multiple.
  const double first = std::ceil(axis.start / step - 1e-9);
  for (int i = 0; i <= 12; ++i) {  // at most nine ticks; the bound holds where huge times lose precision
    // Taken from the index instead of adding step again and again, so that rounding errors do not
    // add up.
    const double t = (first + i) * step;
    // Negated so that a NaN ends the loop as well, which a plain "greater than" would not do.
    if (!(t <= axis.end + step * 1e-9)) break;
    ticks.push_back(t);
  }
  // Midnight stands out: a tick where the day changes gets a darker line.
  std::vector<double> midnights;
  // Starts at the second tick, as the first has none before it to compare with.
  for (std::size_t i = 1; i < ticks.size(); ++i)
    if (split_clock(ticks[i], decimals).day != split_clock(ticks[i - 1], decimals).day) midnights.push_back(ticks[i]);
  const auto grid = [&](const std::vector<double>& times, std::string_view colour) {
    // No times, no element: a path without data would only add bytes.
    if (times.empty()) return;
    svg.text += "<path fill=\"none\" stroke=\"";
    svg.text += colour;
    svg.text += "\" d=\"";
    for (int p = 0; p < panels; ++p) {
      const QuickLookArea area = quick_look_trace_area(picture, p);
      for (const double t : times) {
        svg.text += 'M';
        append_short(svg.text, axis.x(t));
        svg.text += ' ' + std::to_string(area.top) + 'V' + std::to_string(area.top + area.height);
      }
    }
    svg.text += "\"/>\n";
  };
  grid(ticks, "#e4e7ec");
  // After the plain grid, so that the dark line covers the light one at the same place.
  grid(midnights, "#8a93a3");
  // The labels; a tick where the day changes (and the first) gets the day too.
  double day_before = 0;
  for (std::size_t i = 0; i < ticks.size(); ++i) {
    const double x = axis.x(ticks[i]);
    svg.line(x, bottom, x, bottom + 5, "stroke=\"#5a6270\"");
    svg.text_line(x, bottom + 18, "text-anchor=\"middle\" font-size=\"11\"", clock_label(ticks[i], decimals));
    const double day = split_clock(ticks[i], decimals).day;
    // The first tick passes whatever day_before holds, so its starting value does not matter.
    if (i == 0 || day != day_before) {
      const std::string day_of = day_label(ticks[i], decimals, picture.first_day);
      if (!day_of.empty())
        svg.text_line(x, bottom + 32, "text-anchor=\"middle\" font-size=\"11\" font-weight=\"bold\"", day_of);
    }
    day_before = day;
  }
  const std::string title = picture.first_day
                                ? "time (SEIFE: minutes after midnight of " + date_text(*picture.first_day) + ")"
                                : std::string("time of day (SEIFE: minutes after midnight)");
  svg.text_line(margin_left + quick_look_columns / 2.0, bottom + 50,
                "text-anchor=\"middle\" font-size=\"12\" fill=\"#555555\"", title);
}

}  // namespace

// Counts each problem of the three kinds but keeps only the first quick_look_marks marks. The
// counters, not the size of marks, tell how many problems a trace has.
void TraceProblems::add_mark(const TraceMark& mark) {
  switch (mark.kind) {
    case TraceMark::Kind::gap: ++gaps; break;
    case TraceMark::Kind::overlap: ++overlaps; break;
    case TraceMark::Kind::rate_change: ++rate_changes; break;
  }
  if (marks.size() < static_cast<std::size_t>(quick_look_marks)) marks.push_back(mark);
}

// An entry that would take the list past quick_look_list_bytes is counted but not kept, so count
// less the number of entries gives those left out. A shorter entry after it may still fit, so the
// entries kept need not be the first ones.
void CappedList::add(std::string entry) {
  ++count;
  if (bytes + entry.size() > quick_look_list_bytes) return;
  // Before the move below, after which the entry's size can no longer be relied on.
  bytes += entry.size();
  entries.push_back(std::move(entry));
}

// A text of exactly the limit stays whole. A longer one gives up one more byte for the ellipsis,
// so the result does not pass the limit: with a limit of 10, 11 bytes become 9 and the ellipsis.
std::string cut_export_text(std::string_view text) {
  if (text.size() <= quick_look_text_length) return std::string(text);
  std::string cut(text.substr(0, quick_look_text_length - 1));
  cut += cp1252_ellipsis;
  return cut;
}

void add_undrawn(QuickLook& picture, std::string_view file_name) { picture.undrawn.add(cut_export_text(file_name)); }

void add_refused(QuickLook& picture, std::string_view file_name, std::string_view reason) {
  // Only the name is cut; the reason goes in at full length, and a long one can make the whole
  // entry miss the list's limit.
  picture.refused.add(cut_export_text(file_name) + ": " + std::string(reason));
}

namespace {

TraceSummary trace_without_columns(std::string_view file_name, std::string_view station_text, long long count,
                                   double interval, double start_seconds) {
  TraceSummary summary;
  summary.file_name = cut_export_text(file_name);
  summary.station_text = cut_export_text(station_text);
  summary.sample_count = std::max(count, 0LL);
  // The interval must not be zero.
  summary.rate = 1 / interval;
  summary.interval = interval;
  summary.start_seconds = start_seconds;
  // The time of the last sample, not the end of its interval: 5 samples at 0.5 s from 10 s on end
  // at 12 s. With one sample or none it is the start.
  summary.end_seconds = start_seconds + static_cast<double>(std::max(summary.sample_count - 1, 0LL)) * interval;
  return summary;
}

}  // namespace

// Asks extremes once for each column, in rising order, for the samples from the first index up to
// but not including the second. The ranges follow on without a gap and none is empty, as there are
// no more columns than samples; both callers below depend on this. Without samples nothing is
// asked and the column lists stay empty.
TraceSummary summarise_trace_by_columns(
    std::string_view file_name, std::string_view station_text, long long count, double interval, double start_seconds,
    const std::function<std::pair<WholeSample, WholeSample>(long long, long long)>& extremes) {
  TraceSummary summary = trace_without_columns(file_name, station_text, count, interval, start_seconds);
  const long long columns = std::min<long long>(summary.sample_count, quick_look_columns);
  summary.column_min.resize(static_cast<std::size_t>(columns));
  summary.column_max.resize(static_cast<std::size_t>(columns));
  for (long long c = 0; c < columns; ++c) {
    // With 10 samples in 4 columns the ranges are 0 to 2, 2 to 5, 5 to 7 and 7 to 10, so uneven
    // divisions spread over the width.
    const auto [low, high] = extremes(c * count / columns, (c + 1) * count / columns);
    summary.column_min[static_cast<std::size_t>(c)] = low;
    summary.column_max[static_cast<std::size_t>(c)] = high;
    // The first column sets both extremes; starting from 0 would stretch the scale of a trace that
    // lies wholly above or below zero.
    summary.minimum = c == 0 ? low : std::min<long long>(summary.minimum, low);
    summary.maximum = c == 0 ? high : std::max<long long>(summary.maximum, high);
  }
  return summary;
}

TraceSummary summarise_trace_in_shares(std::string_view file_name, std::string_view station_text, long long count,
                                       double interval, double start_seconds,
                                       const std::function<void(WholeSample*, long long)>& next) {
  // The columns are asked for in order, each after the one before, so the
  // samples are read once, a share at a time.
  constexpr long long share = 16 * 1024;
  // A short trace gets a buffer of its own length, and a negative count gives an empty one.
  std::vector<WholeSample> buffer(static_cast<std::size_t>(std::clamp(count, 0LL, share)));
  long long read = 0;  // samples read so far
  long long held = 0;  // of them in the buffer, from its start
  long long at = 0;    // the next one's index in the buffer
  return summarise_trace_by_columns(file_name, station_text, count, interval, start_seconds,
                                    [&](long long first, long long stop) {
                                      WholeSample low = 0;
                                      WholeSample high = 0;
                                      for (long long i = first; i < stop;) {
                                        // Filled again only once it is used up, so one share can
                                        // serve many columns and one column can run over several
                                        // shares. At this point read equals i, which is below
                                        // count, so at least one sample is still to come.
                                        if (at == held) {
                                          // The last share is cut to what is left: 40000 samples
                                          // come as 16384, 16384 and 7232.
                                          held = std::min(share, count - read);
                                          next(buffer.data(), held);
                                          read += held;
                                          at = 0;
                                        }
                                        // This run ends with the buffer or with the column,
                                        // whichever comes first, counted as an index in the
                                        // buffer.
                                        const long long end = std::min(held, at + (stop - i));
                                        // True only in the column's first run; a later share must
                                        // not reset the extremes found so far.
                                        if (i == first) low = high = buffer[static_cast<std::size_t>(at)];
                                        for (; at < end; ++at, ++i) {
                                          low = std::min(low, buffer[static_cast<std::size_t>(at)]);
                                          high = std::max(high, buffer[static_cast<std::size_t>(at)]);
                                        }
                                      }
                                      return std::pair{low, high};
                                    });
}

TraceSummary summarise_trace(std::string_view file_name, std::string_view station_text, const WholeSample* samples,
                             long long count, double interval, double start_seconds) {
  return summarise_trace_by_columns(file_name, station_text, count, interval, start_seconds,
                                    [samples](long long first, long long stop) {
                                      // No branch the compiler cannot turn into min/max.
                                      WholeSample low = samples[first];
                                      // Reads the first sample without a test, which holds because
                                      // no column is empty.
                                      WholeSample high = samples[first];
                                      for (long long i = first + 1; i < stop; ++i) {
                                        low = std::min(low, samples[i]);
                                        high = std::max(high, samples[i]);
                                      }
                                      return std::pair{low, high};
                                    });
}

namespace {

// The notes under the panels, as raw text (export bytes in them are escaped
// as they are written).
std::vector<std::string> notes_of(const QuickLook& picture) {
  const auto panels = picture.panels.size();
  std::vector<std::string> notes;
  if (panels == 0 && picture.undrawn.count == 0) notes.emplace_back("No set was written, so there is nothing to draw.");
  const auto [from, to] = times_in_note(picture.window_start, picture.window_end, picture.first_day);
  // Three decimals, as times_in_note uses, so that both forms of a time are rounded alike.
  const std::string from_minutes = minutes_and_seconds(picture.window_start, 3, true);
  const std::string to_minutes = minutes_and_seconds(picture.window_end, 3, true);
  // With panels, the window's note has to be the first, as draw_notes puts the swatch beside the
  // first line.
  if (panels > 0 && picture.window_empty)
    notes.push_back("The common time window is empty (latest start " + from + ", earliest end " + to +
                    "; SEIFE: " + from_minutes + " and " + to_minutes + "): nothing is shaded.");
  else if (panels > 0)
    notes.push_back("Shaded: the common time window, " + from + " to " + to + " (SEIFE: " + from_minutes + " to " +
                    to_minutes + ").");
  const bool marked = std::any_of(picture.panels.begin(), picture.panels.end(),
                                  [](const TraceSummary& panel) { return !panel.problems.marks.empty(); });
  if (marked)
    notes.emplace_back(
        "Red lines: block boundaries with a gap, an overlap or a rate change, at that sample's place in the data "
        "file, whose times go on as if the blocks followed on.");
  if (picture.undrawn.count > 0)
    notes.push_back(list_note(std::to_string(picture.undrawn.count) +
                                  (picture.undrawn.count == 1 ? " further set was" : " further sets were") +
                                  " written but not drawn (the picture draws the first " +
                                  std::to_string(quick_look_panels) + "):",
                              picture.undrawn, ", "));
  if (picture.refused.count > 0) notes.push_back(list_note("Not written, so not drawn:", picture.refused, "; "));
  return notes;
}

// The notes' lines, each marked where it opens its note.
struct NoteLine {
  std::string text;
  bool opens_note = false;
};

std::vector<NoteLine> note_lines_of(const std::vector<std::string>& notes) {
  std::vector<NoteLine> note_lines;
  for (const std::string& note : notes) {
    // Wrapped as raw text; draw_notes escapes each line afterwards, so that no escape is cut in
    // two or counted in a line's length.
    const std::vector<std::string> lines = wrapped(note);
    for (std::size_t i = 0; i < lines.size(); ++i) note_lines.push_back({lines[i], i == 0});
  }
  return note_lines;
}

void draw_notes(SvgText& svg, const QuickLook& picture, const std::vector<NoteLine>& note_lines, int notes_top) {
  for (std::size_t i = 0; i < note_lines.size(); ++i) {
    const double baseline = notes_top + static_cast<double>(i) * note_line + 14;
    // The shading's note carries a swatch of it.
    const bool swatch = i == 0 && !picture.panels.empty() && !picture.window_empty;
    if (swatch) svg.rect(margin_left, baseline - 11, 22, 13, std::string(shading) + " stroke=\"#d9b45a\"");
    // The swatch is 22 wide, so 30 clears it. The shading's further lines keep the same indent,
    // while the other notes open at the margin.
    const double indent = swatch || !note_lines[i].opens_note ? 30 : 0;  // a note's further lines under its text
    svg.text_line(margin_left + indent, baseline, "font-size=\"13\"", xml_text(note_lines[i].text));
  }
}

}  // namespace

void write_quick_look(OutputFile& file, const QuickLook& picture) {
  const int panels = static_cast<int>(picture.panels.size());
  // Before anything is written, as the number of lines goes into the height in the SVG's opening
  // tag.
  const std::vector<NoteLine> note_lines = note_lines_of(notes_of(picture));
  // Without panels there is no axis, and the notes begin right under the title.
  const int notes_top = panels > 0 ? panels_bottom(picture) + axis_band : title_band;
  const int height = notes_top + static_cast<int>(note_lines.size()) * note_line + 14;
  const int width = quick_look_width();

  SvgText svg(file);
  svg.text += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  svg.text += "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" + std::to_string(width) +
              "\" height=\"" + std::to_string(height) + "\" viewBox=\"0 0 " + std::to_string(width) + " " +
              std::to_string(height) + "\">\n";
  // Cut first and escaped second; the other way round the cut could fall inside an escape and
  // spoil the XML.
  const std::string title = xml_text(cut_export_text(picture.title));
  svg.text += "<title>Quick look: " + title + "</title>\n";
  svg.rect(0, 0, width, height, "fill=\"#ffffff\"");
  svg.text += "<g font-family=\"";
  svg.text += font;
  svg.text += "\" fill=\"#1a1a1a\">\n";
  // Sets left undrawn were written too and count here; refused ones do not.
  const long long written = panels + picture.undrawn.count;
  svg.text_line(margin_left, 30, "font-size=\"16\" font-weight=\"bold\"",
                title + ": " + std::to_string(written) + (written == 1 ? " set" : " sets") + " written");

  if (panels > 0) {
    const Axis axis = axis_of(picture);
    // Before the panels, so that the grid lies under the shading and the traces.
    draw_axis(svg, picture, axis);
    for (int i = 0; i < panels; ++i) {
      draw_panel(svg, picture, picture.panels[static_cast<std::size_t>(i)], i, axis);
      // Passes the text on after each panel, so that the whole picture does not gather in memory.
      svg.flush();
    }
  }
  draw_notes(svg, picture, note_lines, notes_top);
  svg.text += "</g>\n</svg>\n";
  // Passes on the notes and the closing tags; committing the file is left to the caller.
  svg.flush();
}

}  // namespace chansplit
