#include "output/quick_look.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <utility>

#include "io/number_text.hpp"
#include "io/text.hpp"
#include "taurus/time_of_day.hpp"

namespace chansplit {
namespace {

// Layout, in pixels. Every panel has a label band above its trace area, and
// a line for each warning under that; the time axis and the notes follow the
// last panel.
constexpr int margin_left = 100;
constexpr int margin_right = 72;  // room for half the last tick label, and the zero line's label
constexpr int title_band = 52;
constexpr int label_band = 24;
constexpr int warning_line = 16;
constexpr int trace_height = 110;
constexpr int panel_gap = 14;
constexpr int axis_band = 66;
constexpr int note_line = 20;
constexpr double trace_padding = 6;  // keeps the extremes off the frame
// Characters of a note line; longer notes are broken between their entries.
constexpr std::size_t note_characters = 150;

// A panel's trace area, in pixels.
struct QuickLookArea {
  int left, top, width, height;
};

constexpr std::string_view font = "DejaVu Sans, Verdana, Arial, Helvetica, sans-serif";
constexpr std::string_view trace_colour = "#1f4e99";
constexpr std::string_view warning_colour = "#c0392b";  // warnings and problem marks
constexpr std::string_view shading = "fill=\"#fbe3a6\" fill-opacity=\"0.6\"";

constexpr char cp1252_ellipsis = '\x85';

// plain_fixed to one decimal, without a trailing ".0": the trace's coordinates.
void append_short(std::string& out, double value) {
  append_plain_fixed(out, value, 1);
  if (out.compare(out.size() - 2, 2, ".0") == 0) out.resize(out.size() - 2);
}

// A plain_fixed text without trailing zeros (and without a bare point).
std::string trimmed(std::string text) {
  if (text.find('.') != std::string::npos) {
    text.erase(text.find_last_not_of('0') + 1);
    if (text.back() == '.') text.pop_back();
  }
  return text;
}

// A time on the run's clock as the day it falls on (0 for the first) and the
// seconds into that day.
struct ClockTime {
  double day = 0;
  double seconds = 0;
};

// Rounded to `decimals` places first, so 59.9996 s does not show as 60.
ClockTime split_clock(double seconds, int decimals) {
  const double rounded = rounded_to(seconds, decimals);
  ClockTime time;
  time.day = std::floor(rounded / seconds_per_day);
  time.seconds = std::clamp(rounded - time.day * seconds_per_day, 0.0, seconds_per_day);
  if (time.seconds >= seconds_per_day) {  // 86399.9999 rounded up
    time.day += 1;
    time.seconds = 0;
  }
  return time;
}

std::string two_digits(double value) {
  std::string text = plain_fixed(value, 0);
  return text.size() < 2 ? "0" + text : text;
}

// "HH:MM:SS.ddd", the seconds to `decimals` places, without trailing zeros
// when `trim`.
std::string time_of_day_text(double seconds, int decimals, bool trim) {
  const ClockTime time = split_clock(seconds, decimals);
  const double hours = std::floor(time.seconds / 3600 + 1e-12);
  const double minutes = std::floor((time.seconds - hours * 3600) / 60 + 1e-12);
  const double rest = std::max(time.seconds - hours * 3600 - minutes * 60, 0.0);
  std::string second_text = plain_fixed(rest, decimals);
  if (trim) second_text = trimmed(second_text);
  if (rest < 10 - 1e-9) second_text = "0" + second_text;
  return two_digits(hours) + ":" + two_digits(minutes) + ":" + second_text;
}

// Day numbers (days since 1970-01-01) as a calendar date, for any day within
// a few million years; proleptic Gregorian, as the dates of the export.
std::string date_text(long long days) {
  const long long z = days + 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const long long day_of_era = z - era * 146097;
  const long long year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const long long day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const long long shifted_month = (5 * day_of_year + 2) / 153;
  const long long day = day_of_year - (153 * shifted_month + 2) / 5 + 1;
  const long long month = shifted_month < 10 ? shifted_month + 3 : shifted_month - 9;
  const long long year = year_of_era + era * 400 + (month <= 2);
  std::string year_text = std::to_string(year);
  if (year >= 0 && year_text.size() < 4) year_text.insert(0, 4 - year_text.size(), '0');
  return year_text + "-" + two_digits(static_cast<double>(month)) + "-" + two_digits(static_cast<double>(day));
}

// The day of the run's clock: a date where the run has one, else days on
// from the first ("+1 day"); empty for the first day without a date.
std::string day_text(double day, const std::optional<long long>& first_day) {
  // Far beyond any recording's date, only the days on are meaningful.
  if (first_day && std::fabs(day) < 1e9) return date_text(*first_day + static_cast<long long>(day));
  if (day == 0) return {};
  std::string text = day > 0 ? "+" : "";
  text += plain_fixed(day, 0);
  text += std::fabs(day) == 1 ? " day" : " days";
  return text;
}

// "M min S s" on the run's clock, the seconds to `decimals` places (without
// trailing zeros when `trim`).
std::string minutes_and_seconds(double seconds, int decimals, bool trim) {
  const double rounded = rounded_to(seconds, decimals);
  const double minutes = std::floor(rounded / 60 + 1e-12);
  const double rest = std::max(rounded - minutes * 60, 0.0);
  const std::string second_text = plain_fixed(rest, decimals);
  return plain_fixed(minutes, 0) + " min " + (trim ? trimmed(second_text) : second_text) + " s";
}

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
Axis axis_of(const QuickLook& picture) {
  Axis axis{picture.panels.front().start_seconds, picture.panels.front().end_seconds};
  for (const TraceSummary& panel : picture.panels) {
    axis.start = std::min(axis.start, panel.start_seconds);
    axis.end = std::max(axis.end, panel.end_seconds);
  }
  if (!picture.window_empty) {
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

// The smallest step of the 1-2-5 kind (or whole minutes and hours beyond a
// minute) that gives at most eight intervals.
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
  return std::ceil(span / 8 / seconds_per_day) * seconds_per_day;
}

// A time in a sentence, to the millisecond, as the clock shows it and as
// the data file and the control file count it.
std::string time_in_note(double seconds) { return time_of_day_text(seconds, 3, true); }

// Two times in a sentence, "10:23:45.26" and "10:23:45.43 on 2026-12-21":
// with the date after the second, and after the first too where its day
// differs; without dates, each with its days on ("+1 day") where it has any.
std::pair<std::string, std::string> times_in_note(double from, double to, const std::optional<long long>& first_day) {
  const double from_day = split_clock(from, 3).day;
  const double to_day = split_clock(to, 3).day;
  const auto with_day = [&](double seconds, double day, bool show) {
    const std::string text = time_in_note(seconds);
    const std::string day_of = day_text(day, first_day);
    if (!show || day_of.empty()) return text;
    return text + (first_day ? " on " : " ") + day_of;
  };
  return {with_day(from, from_day, !first_day || from_day != to_day), with_day(to, to_day, true)};
}

// Builds the SVG text and writes out its complete lines now and then, so
// the picture never holds more than a panel's text.
class SvgText {
 public:
  explicit SvgText(OutputFile& file) : file_(file) {}
  std::string text;

  // One write_line a line, so the file has the platform's line ends like every other.
  void flush() {
    std::string_view rest = text;
    while (!rest.empty()) {
      const std::size_t end = rest.find('\n');
      if (end == std::string_view::npos) break;
      file_.write_line(rest.substr(0, end));
      rest.remove_prefix(end + 1);
    }
    text.erase(0, text.size() - rest.size());
  }

  // "<name a="v" ... attributes": each coordinate with one decimal, then the
  // element's other attributes as given.
  void open(std::string_view name, std::initializer_list<std::pair<std::string_view, double>> coordinates,
            std::string_view attributes) {
    text += '<';
    text += name;
    for (const auto& [attribute, value] : coordinates) {
      text += ' ';
      text += attribute;
      text += "=\"";
      append_plain_fixed(text, value, 1);
      text += '"';
    }
    if (!attributes.empty()) text += ' ';
    text += attributes;
  }
  void text_line(double x, double y, std::string_view attributes, std::string_view content) {
    open("text", {{"x", x}, {"y", y}}, attributes);
    text += '>';
    text += content;
    text += "</text>\n";
  }
  void rect(double x, double y, double width, double height, std::string_view attributes) {
    open("rect", {{"x", x}, {"y", y}, {"width", width}, {"height", height}}, attributes);
    text += "/>\n";
  }
  void line(double x1, double y1, double x2, double y2, std::string_view attributes) {
    open("line", {{"x1", x1}, {"y1", y1}, {"x2", x2}, {"y2", y2}}, attributes);
    text += "/>\n";
  }

 private:
  OutputFile& file_;
};

QuickLookArea quick_look_trace_area(const QuickLook& picture, int panel);

// What a panel says under its title, each a line in the warning colour.
std::vector<std::string> panel_warnings(const TraceProblems& problems) {
  std::vector<std::string> warnings;
  if (problems.mark_count() > 0) {
    std::string kinds;
    const auto add = [&](long long count, std::string_view one, std::string_view more) {
      if (count == 0) return;
      kinds += (kinds.empty() ? "" : ", ") + counted(count, one, more);
    };
    add(problems.gaps, "gap", "gaps");
    add(problems.overlaps, "overlap", "overlaps");
    add(problems.rate_changes, "rate change", "rate changes");
    const bool all = problems.mark_count() == static_cast<long long>(problems.marks.size());
    warnings.push_back(
        "between blocks: " + kinds + " (" +
        (all ? std::string("marked") : "the first " + std::to_string(problems.marks.size()) + " marked") +
        "; the data file's times after a mark are not the recording's)");
  }
  if (problems.damaged_lines > 0)
    warnings.push_back(counted(problems.damaged_lines, "sample line", "sample lines") + " not as written");
  if (problems.odd_count_lines > 0)
    warnings.push_back(problems.odd_count_lines == 1
                           ? "1 count line not as a recorder writes it"
                           : std::to_string(problems.odd_count_lines) + " count lines not as a recorder writes them");
  if (problems.unconverted_lines > 0)
    warnings.push_back(counted(problems.unconverted_lines, "sample line", "sample lines") +
                       " that no block holds, not converted");
  if (problems.count_misfits > 0)
    warnings.push_back(problems.count_misfits == 1
                           ? "1 block with a count at odds with its times"
                           : std::to_string(problems.count_misfits) + " blocks with counts at odds with their times");
  if (problems.blocks_left_out > 0)
    warnings.push_back(counted(problems.blocks_left_out, "block", "blocks") + " left out");
  return warnings;
}

int panel_height(const TraceSummary& panel) {
  return label_band + static_cast<int>(panel_warnings(panel.problems).size()) * warning_line + trace_height + panel_gap;
}

// Under the last panel: where the axis and the notes begin.
int panels_bottom(const QuickLook& picture) {
  int bottom = title_band;
  for (const TraceSummary& panel : picture.panels) bottom += panel_height(panel);
  return bottom - panel_gap;
}

std::string mark_label(const TraceMark& mark) {
  switch (mark.kind) {
    case TraceMark::Kind::gap: return "gap " + fixed_decimals(mark.seconds, 3) + " s";
    case TraceMark::Kind::overlap: return "overlap " + fixed_decimals(mark.seconds, 3) + " s";
    case TraceMark::Kind::rate_change: break;
  }
  return "rate " + plain_number_text(mark.from_rate) + " &#8594; " + plain_number_text(mark.to_rate) + " Hz";
}

void draw_marks(SvgText& svg, const TraceSummary& panel, const QuickLookArea& area, const Axis& axis) {
  if (panel.problems.marks.empty()) return;
  const double top = area.top;
  const double right = area.left + area.width;
  svg.text += "<g stroke=\"";
  svg.text += warning_colour;
  svg.text += "\" stroke-width=\"1.5\">\n";
  for (const TraceMark& mark : panel.problems.marks) {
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
    const double y = top + 13 + 14 * row;
    row = (row + 1) % 3;
    const std::string label = mark_label(mark);
    const std::size_t shown =
        label.size() - (mark.kind == TraceMark::Kind::rate_change ? 6 : 0);  // the arrow's reference
    const double width = static_cast<double>(shown) * 6.4 + 4;
    const bool leftwards = x > right - width - 4;
    svg.rect(leftwards ? x - 2 - width : x + 2, y - 10, width, 13, "fill=\"#ffffff\" fill-opacity=\"0.85\"");
    if (leftwards)
      svg.text_line(x - 4, y, "text-anchor=\"end\"", label);
    else
      svg.text_line(x + 4, y, "", label);
  }
  svg.text += "</g>\n";
}

void draw_panel(SvgText& svg, const QuickLook& picture, const TraceSummary& panel, int index, const Axis& axis) {
  const QuickLookArea area = quick_look_trace_area(picture, index);
  const double top = area.top;
  const double bottom = area.top + area.height;
  const std::vector<std::string> warnings = panel_warnings(panel.problems);
  const double title_y = top - 7 - static_cast<double>(warnings.size()) * warning_line;

  svg.text += "<text x=\"" + std::to_string(area.left) + "\" y=\"" + plain_fixed(title_y, 0) +
              "\" font-size=\"13\" xml:space=\"preserve\"><tspan font-weight=\"bold\">" + xml_text(panel.file_name) +
              "</tspan>   " + xml_text(panel.station_text) + "   <tspan fill=\"#555555\">" +
              std::to_string(panel.sample_count) + (panel.sample_count == 1 ? " sample" : " samples") + " at " +
              general_number_text(panel.rate, 6) + " Hz</tspan></text>\n";
  for (std::size_t i = 0; i < warnings.size(); ++i)
    svg.text_line(area.left, title_y + static_cast<double>(i + 1) * warning_line,
                  "font-size=\"12\" fill=\"" + std::string(warning_colour) + "\"", warnings[i]);

  // The window's shading stays inside the trace area.
  if (!picture.window_empty) {
    const double right = area.left + area.width;
    const double from = std::clamp(axis.x(picture.window_start), static_cast<double>(area.left), right);
    const double to = std::clamp(axis.x(picture.window_end), static_cast<double>(area.left), right);
    if (to > from || (to == from && from > area.left && from < right))
      svg.rect(from, top, std::max(to - from, 1.0), area.height, shading);
  }
  svg.rect(area.left, top, area.width, area.height, "fill=\"none\" stroke=\"#9aa3b0\"");

  // The vertical scale is the panel's own; a flat trace lies on the middle.
  const auto low = static_cast<double>(panel.minimum);
  const auto high = static_cast<double>(panel.maximum);
  const double inner = area.height - 2 * trace_padding;
  const auto y = [&](double value) {
    if (high == low) return top + area.height / 2.0;
    return top + trace_padding + (high - value) / (high - low) * inner;
  };
  if (panel.minimum == panel.maximum) {  // flat: one value, beside the line
    svg.text_line(area.left - 8, y(low) + 4, "text-anchor=\"end\" font-size=\"11\"", std::to_string(panel.maximum));
  } else {
    svg.text_line(area.left - 8, top + 11, "text-anchor=\"end\" font-size=\"11\"", std::to_string(panel.maximum));
    svg.text_line(area.left - 8, bottom - 3, "text-anchor=\"end\" font-size=\"11\"", std::to_string(panel.minimum));
  }
  if (low < 0 && high > 0) {
    // Labelled on the right, where no extreme's label can meet it.
    svg.line(area.left, y(0), area.left + area.width, y(0), "stroke=\"#aab1bc\" stroke-dasharray=\"4,3\"");
    svg.text_line(area.left + area.width + 6, y(0) + 4, "font-size=\"11\" fill=\"#555555\"", "0");
  }

  const auto columns = static_cast<long long>(panel.column_min.size());
  if (columns > 0) {
    const long long count = panel.sample_count;
    // One path keeps the file small: each column is a line to its first value
    // and a vertical stroke to its second, the pair's order alternating so that
    // the strokes between columns stay short. A column lies at its middle
    // sample's place on the data file's axis.
    svg.text += "<path fill=\"none\" stroke=\"";
    svg.text += trace_colour;
    svg.text += "\" stroke-width=\"1.2\" stroke-linejoin=\"round\" d=\"";
    for (long long c = 0; c < columns; ++c) {
      const long long first = c * count / columns;
      const long long last = (c + 1) * count / columns - 1;
      const double middle = static_cast<double>(first + last) / 2;
      const double x = axis.x(panel.start_seconds + middle * panel.interval);
      const double a = c % 2 == 0 ? panel.column_min[c] : panel.column_max[c];
      const double b = c % 2 == 0 ? panel.column_max[c] : panel.column_min[c];
      svg.text += c == 0 ? 'M' : 'L';
      append_short(svg.text, x);
      svg.text += ' ';
      append_short(svg.text, y(a));
      // A single sample still shows as a dot.
      if (b != a || columns == 1) {
        svg.text += 'V';
        append_short(svg.text, b != a ? y(b) : y(a) + 0.5);
      }
    }
    svg.text += "\"/>\n";
  }
  draw_marks(svg, panel, area, axis);
}

void draw_axis(SvgText& svg, const QuickLook& picture, const Axis& axis) {
  const int panels = static_cast<int>(picture.panels.size());
  const int bottom = panels_bottom(picture);
  int decimals = 0;
  const double step = tick_step(axis.end - axis.start, decimals);
  // The grid, inside each trace area; one path for all.
  std::vector<double> ticks;
  const double first = std::ceil(axis.start / step - 1e-9);
  for (int i = 0; i <= 12; ++i) {  // at most nine ticks; the bound holds where huge times lose precision
    const double t = (first + i) * step;
    if (!(t <= axis.end + step * 1e-9)) break;
    ticks.push_back(t);
  }
  // Midnight stands out: a tick where the day changes gets a darker line.
  std::vector<double> midnights;
  for (std::size_t i = 1; i < ticks.size(); ++i)
    if (split_clock(ticks[i], decimals).day != split_clock(ticks[i - 1], decimals).day) midnights.push_back(ticks[i]);
  const auto grid = [&](const std::vector<double>& times, std::string_view colour) {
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
  grid(midnights, "#8a93a3");
  // The labels; a tick where the day changes (and the first) gets the day too.
  double day_before = 0;
  for (std::size_t i = 0; i < ticks.size(); ++i) {
    const double x = axis.x(ticks[i]);
    svg.line(x, bottom, x, bottom + 5, "stroke=\"#5a6270\"");
    svg.text_line(x, bottom + 18, "text-anchor=\"middle\" font-size=\"11\"", clock_label(ticks[i], decimals));
    const double day = split_clock(ticks[i], decimals).day;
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

// "lead: a, b, c." from a capped list, with how many were left out of it.
std::string list_note(std::string_view lead, const CappedList& list, std::string_view separator) {
  std::string note(lead);
  for (std::size_t i = 0; i < list.entries.size(); ++i)
    note += (i == 0 ? std::string(" ") : std::string(separator)) + list.entries[i];
  const long long more = list.count - static_cast<long long>(list.entries.size());
  if (more > 0) note += std::string(list.entries.empty() ? " " : separator) + "and " + std::to_string(more) + " more";
  return note + ".";
}

// A note as lines of at most note_characters, broken after a blank (a note
// without blanks in its first stretch is broken where it must). Counted in
// bytes of the unescaped text, each of which shows as one character.
std::vector<std::string> wrapped(const std::string& note) {
  std::vector<std::string> lines;
  std::string_view rest = note;
  while (rest.size() > note_characters) {
    std::size_t cut = rest.rfind(' ', note_characters);
    if (cut == std::string_view::npos || cut == 0) cut = note_characters;
    lines.emplace_back(rest.substr(0, cut));
    rest.remove_prefix(cut);
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  }
  lines.emplace_back(rest);
  return lines;
}

}  // namespace

void TraceProblems::add_mark(const TraceMark& mark) {
  switch (mark.kind) {
    case TraceMark::Kind::gap: ++gaps; break;
    case TraceMark::Kind::overlap: ++overlaps; break;
    case TraceMark::Kind::rate_change: ++rate_changes; break;
  }
  if (marks.size() < static_cast<std::size_t>(quick_look_marks)) marks.push_back(mark);
}

void CappedList::add(std::string entry) {
  ++count;
  if (bytes + entry.size() > quick_look_list_bytes) return;
  bytes += entry.size();
  entries.push_back(std::move(entry));
}

std::string cut_export_text(std::string_view text) {
  if (text.size() <= quick_look_text_length) return std::string(text);
  std::string cut(text.substr(0, quick_look_text_length - 1));
  cut += cp1252_ellipsis;
  return cut;
}

void add_undrawn(QuickLook& picture, std::string_view file_name) { picture.undrawn.add(cut_export_text(file_name)); }

void add_refused(QuickLook& picture, std::string_view file_name, std::string_view reason) {
  picture.refused.add(cut_export_text(file_name) + ": " + std::string(reason));
}

TraceSummary summarise_trace(std::string_view file_name, std::string_view station_text, const WholeSample* samples,
                             long long count, double interval, double start_seconds) {
  TraceSummary summary;
  summary.file_name = cut_export_text(file_name);
  summary.station_text = cut_export_text(station_text);
  summary.sample_count = std::max(count, 0LL);
  summary.rate = 1 / interval;
  summary.interval = interval;
  summary.start_seconds = start_seconds;
  summary.end_seconds = start_seconds + static_cast<double>(std::max(summary.sample_count - 1, 0LL)) * interval;
  const long long columns = std::min<long long>(summary.sample_count, quick_look_columns);
  summary.column_min.resize(static_cast<std::size_t>(columns));
  summary.column_max.resize(static_cast<std::size_t>(columns));
  WholeSample low = 0;
  WholeSample high = 0;
  for (long long c = 0; c < columns; ++c) {
    // The inner loop has no branch the compiler cannot turn into min/max.
    const long long first = c * count / columns;
    const long long stop = (c + 1) * count / columns;
    WholeSample column_low = samples[first];
    WholeSample column_high = samples[first];
    for (long long i = first + 1; i < stop; ++i) {
      column_low = std::min(column_low, samples[i]);
      column_high = std::max(column_high, samples[i]);
    }
    summary.column_min[static_cast<std::size_t>(c)] = column_low;
    summary.column_max[static_cast<std::size_t>(c)] = column_high;
    low = c == 0 ? column_low : std::min(low, column_low);
    high = c == 0 ? column_high : std::max(high, column_high);
  }
  summary.minimum = low;
  summary.maximum = high;
  return summary;
}

int quick_look_width() { return margin_left + quick_look_columns + margin_right; }

namespace {
QuickLookArea quick_look_trace_area(const QuickLook& picture, int panel) {
  int top = title_band;
  for (int i = 0; i < panel; ++i) top += panel_height(picture.panels[static_cast<std::size_t>(i)]);
  const auto warnings = panel_warnings(picture.panels[static_cast<std::size_t>(panel)].problems).size();
  return {margin_left, top + label_band + static_cast<int>(warnings) * warning_line, quick_look_columns, trace_height};
}
}  // namespace

std::string xml_text(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  // Upper case: among the label's words "\x1B" stands out as a code.
  const auto escaped_byte = [&](unsigned char byte) { append_escaped_byte(text, byte, HexCase::upper); };
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '<') {
      text += "&lt;";
    } else if (c == '>') {
      text += "&gt;";
    } else if (c == '&') {
      text += "&amp;";
    } else if (c == '"') {
      text += "&quot;";
    } else if (byte < 0x20 || byte == 0x7f) {
      escaped_byte(byte);  // XML 1.0 cannot hold these even as references; DEL it can, but shows nothing
    } else if (byte < 0x80) {
      text += c;
    } else {
      const auto code = static_cast<unsigned>(windows_1252_character(byte));
      if (code == 0)
        escaped_byte(byte);
      else
        text += "&#" + std::to_string(code) + ";";
    }
  }
  return text;
}

std::string clock_label(double seconds, int decimals) { return time_of_day_text(seconds, decimals, false); }

std::string day_label(double seconds, int decimals, const std::optional<long long>& first_day) {
  return day_text(split_clock(seconds, decimals).day, first_day);
}

std::string minutes_label(double seconds, int decimals) { return minutes_and_seconds(seconds, decimals, false); }

void write_quick_look(OutputFile& file, const QuickLook& picture) {
  const int panels = static_cast<int>(picture.panels.size());
  // Notes as raw text (export bytes in them are escaped as they are written).
  std::vector<std::string> notes;
  if (panels == 0 && picture.undrawn.count == 0) notes.emplace_back("No set was written, so there is nothing to draw.");
  const auto [from, to] = times_in_note(picture.window_start, picture.window_end, picture.first_day);
  const std::string from_minutes = minutes_and_seconds(picture.window_start, 3, true);
  const std::string to_minutes = minutes_and_seconds(picture.window_end, 3, true);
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
  std::vector<std::string> note_lines;
  std::vector<bool> opens_note;  // the first line of each note
  for (const std::string& note : notes) {
    const std::vector<std::string> lines = wrapped(note);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      note_lines.push_back(lines[i]);
      opens_note.push_back(i == 0);
    }
  }

  const int notes_top = panels > 0 ? panels_bottom(picture) + axis_band : title_band;
  const int height = notes_top + static_cast<int>(note_lines.size()) * note_line + 14;
  const int width = quick_look_width();

  SvgText svg(file);
  svg.text += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  svg.text += "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" + std::to_string(width) +
              "\" height=\"" + std::to_string(height) + "\" viewBox=\"0 0 " + std::to_string(width) + " " +
              std::to_string(height) + "\">\n";
  const std::string title = xml_text(cut_export_text(picture.title));
  svg.text += "<title>Quick look: " + title + "</title>\n";
  svg.rect(0, 0, width, height, "fill=\"#ffffff\"");
  svg.text += "<g font-family=\"";
  svg.text += font;
  svg.text += "\" fill=\"#1a1a1a\">\n";
  const long long written = panels + picture.undrawn.count;
  svg.text_line(margin_left, 30, "font-size=\"16\" font-weight=\"bold\"",
                title + ": " + std::to_string(written) + (written == 1 ? " set" : " sets") + " written");

  if (panels > 0) {
    const Axis axis = axis_of(picture);
    draw_axis(svg, picture, axis);
    for (int i = 0; i < panels; ++i) {
      draw_panel(svg, picture, picture.panels[static_cast<std::size_t>(i)], i, axis);
      svg.flush();
    }
  }
  for (std::size_t i = 0; i < note_lines.size(); ++i) {
    const double baseline = notes_top + static_cast<double>(i) * note_line + 14;
    // The shading's note carries a swatch of it.
    const bool swatch = i == 0 && panels > 0 && !picture.window_empty;
    if (swatch) svg.rect(margin_left, baseline - 11, 22, 13, std::string(shading) + " stroke=\"#d9b45a\"");
    const double indent = swatch || !opens_note[i] ? 30 : 0;  // a note's further lines under its text
    svg.text_line(margin_left + indent, baseline, "font-size=\"13\"", xml_text(note_lines[i]));
  }
  svg.text += "</g>\n</svg>\n";
  svg.flush();
}

}  // namespace chansplit
