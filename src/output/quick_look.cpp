#include "output/quick_look.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <initializer_list>
#include <utility>

#include "io/text.hpp"

namespace chansplit {
namespace {

// Layout, in pixels. Every panel has a label band above its trace area; the
// time axis and the notes follow the last panel.
constexpr int margin_left = 100;
constexpr int margin_right = 64;  // room for the last tick label
constexpr int title_band = 52;
constexpr int label_band = 24;
constexpr int trace_height = 110;
constexpr int panel_gap = 14;
constexpr int panel_pitch = label_band + trace_height + panel_gap;
constexpr int axis_band = 52;
constexpr int note_line = 20;
constexpr double trace_padding = 6;  // keeps the extremes off the frame

constexpr std::string_view font = "DejaVu Sans, Verdana, Arial, Helvetica, sans-serif";
constexpr std::string_view trace_colour = "#1f4e99";

// Windows-1252 from 0x80 to 0x9F; 0 where the code page defines no character.
constexpr std::array<char16_t, 32> cp1252_high = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                                  0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Plain decimal, never an exponent, never "-0": for coordinates and labels.
void append_fixed(std::string& out, double value, int decimals) {
  if (!std::isfinite(value)) value = 0;
  const double scale = std::pow(10.0, decimals);
  value = round_half_away(value * scale) / scale;
  if (value == 0) value = 0;  // turns -0 into 0
  // An end time of 1e300 seconds is absurd, but a line of the export can say so.
  out += fixed_decimals(value, decimals);
}

// One decimal, without a trailing ".0": the trace's coordinates.
void append_short(std::string& out, double value) {
  append_fixed(out, value, 1);
  if (out.compare(out.size() - 2, 2, ".0") == 0) out.resize(out.size() - 2);
}

std::string fixed(double value, int decimals) {
  std::string text;
  append_fixed(text, value, decimals);
  return text;
}

// Fixed decimals without trailing zeros (and without a bare point).
std::string trimmed(double value, int decimals) {
  std::string text = fixed(value, decimals);
  if (text.find('.') != std::string::npos) {
    text.erase(text.find_last_not_of('0') + 1);
    if (text.back() == '.') text.pop_back();
  }
  return text;
}

// "M min S s" on the run's clock, the seconds to `decimals` places (without
// trailing zeros when `trim`). Rounded first, so 59.9996 s does not show as 60.
std::string minutes_and_seconds(double seconds, int decimals, bool trim) {
  double scale = 1;  // exact, as 1000 was for the note's milliseconds
  for (int i = 0; i < decimals; ++i) scale *= 10;
  const double rounded = round_half_away(seconds * scale) / scale;
  const double minutes = std::floor(rounded / 60 + 1e-12);
  const double rest = std::max(rounded - minutes * 60, 0.0);
  return fixed(minutes, 0) + " min " + (trim ? trimmed(rest, decimals) : fixed(rest, decimals)) + " s";
}

std::string rate_text(double rate) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, rate, std::chars_format::general, 6);
  return std::string(buffer, result.ptr);
}

struct Axis {
  double start = 0;
  double end = 1;
  double x(double seconds) const { return margin_left + (seconds - start) / (end - start) * quick_look_columns; }
};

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
  return std::ceil(span / 8 / 86400) * 86400;
}

// A time in a sentence: to the millisecond, without trailing zeros.
std::string time_in_note(double seconds) { return minutes_and_seconds(seconds, 3, true); }

// "<name a="v" ... attributes": each coordinate with one decimal, then the
// element's other attributes as given.
void open_element(std::string& svg, std::string_view name,
                  std::initializer_list<std::pair<std::string_view, double>> coordinates, std::string_view attributes) {
  svg += '<';
  svg += name;
  for (const auto& [attribute, value] : coordinates) {
    svg += ' ';
    svg += attribute;
    svg += "=\"";
    append_fixed(svg, value, 1);
    svg += '"';
  }
  if (!attributes.empty()) svg += ' ';
  svg += attributes;
}

void text_line(std::string& svg, double x, double y, std::string_view attributes, std::string_view content) {
  open_element(svg, "text", {{"x", x}, {"y", y}}, attributes);
  svg += '>';
  svg += content;
  svg += "</text>\n";
}

void rect(std::string& svg, double x, double y, double width, double height, std::string_view attributes) {
  open_element(svg, "rect", {{"x", x}, {"y", y}, {"width", width}, {"height", height}}, attributes);
  svg += "/>\n";
}

void line(std::string& svg, double x1, double y1, double x2, double y2, std::string_view attributes) {
  open_element(svg, "line", {{"x1", x1}, {"y1", y1}, {"x2", x2}, {"y2", y2}}, attributes);
  svg += "/>\n";
}

void draw_panel(std::string& svg, const TraceSummary& panel, int index, const Axis& axis) {
  const QuickLookArea area = quick_look_trace_area(index);
  const double top = area.top;
  const double bottom = area.top + area.height;

  svg += "<text x=\"" + std::to_string(area.left) + "\" y=\"" + std::to_string(area.top - 7) +
         "\" font-size=\"13\" xml:space=\"preserve\"><tspan font-weight=\"bold\">" + xml_text(panel.file_name) +
         "</tspan>   " + xml_text(panel.station_text) + "   <tspan fill=\"#555555\">" +
         std::to_string(panel.sample_count) + (panel.sample_count == 1 ? " sample" : " samples") + " at " +
         rate_text(panel.rate) + " Hz</tspan></text>\n";
  rect(svg, area.left, top, area.width, area.height, "fill=\"none\" stroke=\"#9aa3b0\"");

  // The vertical scale is the panel's own; a flat trace lies on the middle.
  const auto low = static_cast<double>(panel.minimum);
  const auto high = static_cast<double>(panel.maximum);
  const double inner = area.height - 2 * trace_padding;
  const auto y = [&](double value) {
    if (high == low) return top + area.height / 2.0;
    return top + trace_padding + (high - value) / (high - low) * inner;
  };
  if (panel.minimum == panel.maximum) {  // flat: one value, beside the line
    text_line(svg, area.left - 8, y(low) + 4, "text-anchor=\"end\" font-size=\"11\"", std::to_string(panel.maximum));
  } else {
    text_line(svg, area.left - 8, top + 11, "text-anchor=\"end\" font-size=\"11\"", std::to_string(panel.maximum));
    text_line(svg, area.left - 8, bottom - 3, "text-anchor=\"end\" font-size=\"11\"", std::to_string(panel.minimum));
  }
  if (low < 0 && high > 0)
    line(svg, area.left, y(0), area.left + area.width, y(0), "stroke=\"#c9ced6\" stroke-dasharray=\"4,3\"");

  const auto columns = static_cast<long long>(panel.column_min.size());
  if (columns == 0) return;
  const long long count = panel.sample_count;
  const double span = panel.end_seconds - panel.start_seconds;
  // One path keeps the file small: each column is a line to its first value
  // and a vertical stroke to its second, the pair's order alternating so that
  // the strokes between columns stay short.
  svg += "<path fill=\"none\" stroke=\"";
  svg += trace_colour;
  svg += "\" stroke-width=\"1.2\" stroke-linejoin=\"round\" d=\"";
  for (long long c = 0; c < columns; ++c) {
    const long long first = c * count / columns;
    const long long last = (c + 1) * count / columns - 1;
    const double middle = count > 1 ? (static_cast<double>(first + last) / 2) / static_cast<double>(count - 1) : 0;
    const double x = axis.x(panel.start_seconds + middle * span);
    const double a = c % 2 == 0 ? panel.column_min[c] : panel.column_max[c];
    const double b = c % 2 == 0 ? panel.column_max[c] : panel.column_min[c];
    svg += c == 0 ? 'M' : 'L';
    append_short(svg, x);
    svg += ' ';
    append_short(svg, y(a));
    // A single sample still shows as a dot.
    if (b != a || columns == 1) {
      svg += 'V';
      append_short(svg, b != a ? y(b) : y(a) + 0.5);
    }
  }
  svg += "\"/>\n";
}

void draw_axis(std::string& svg, const Axis& axis, int panels) {
  const int top = title_band;
  const int bottom = quick_look_trace_area(panels - 1).top + trace_height;
  int decimals = 0;
  const double step = tick_step(axis.end - axis.start, decimals);
  const auto first = static_cast<long long>(std::ceil(axis.start / step - 1e-9));
  for (long long k = first; static_cast<double>(k) * step <= axis.end + step * 1e-9; ++k) {
    const double t = static_cast<double>(k) * step;
    const double x = axis.x(t);
    line(svg, x, top, x, bottom, "stroke=\"#e4e7ec\"");
    line(svg, x, bottom, x, bottom + 5, "stroke=\"#5a6270\"");
    text_line(svg, x, bottom + 19, "text-anchor=\"middle\" font-size=\"11\"", clock_label(t, decimals));
  }
  text_line(svg, margin_left + quick_look_columns / 2.0, bottom + 38,
            "text-anchor=\"middle\" font-size=\"12\" fill=\"#555555\"", "time: minutes and seconds after midnight");
}

}  // namespace

TraceSummary summarise_trace(std::string file_name, std::string station_text, const WholeSample* samples,
                             long long count, double interval, double start_seconds, double end_seconds) {
  TraceSummary summary;
  summary.file_name = std::move(file_name);
  summary.station_text = std::move(station_text);
  summary.sample_count = std::max(count, 0LL);
  summary.rate = 1 / interval;
  summary.start_seconds = start_seconds;
  summary.end_seconds = end_seconds;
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

QuickLookArea quick_look_trace_area(int panel) {
  return {margin_left, title_band + panel * panel_pitch + label_band, quick_look_columns, trace_height};
}

std::string xml_text(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  const auto escaped_byte = [&](unsigned char byte) {
    static constexpr char hex[] = "0123456789ABCDEF";
    text += "\\x";
    text += hex[byte >> 4];
    text += hex[byte & 15];
  };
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
      const unsigned code = byte < 0xa0 ? cp1252_high[byte - 0x80] : byte;  // 0xA0-0xFF are Latin-1
      if (code == 0)
        escaped_byte(byte);
      else
        text += "&#" + std::to_string(code) + ";";
    }
  }
  return text;
}

std::string clock_label(double seconds, int decimals) { return minutes_and_seconds(seconds, decimals, false); }

void write_quick_look(OutputFile& file, const QuickLook& picture) {
  const int panels = static_cast<int>(picture.panels.size());
  std::vector<std::string> notes;
  if (panels == 0) notes.emplace_back("No set was written, so there is nothing to draw.");
  if (panels > 0 && picture.window_empty)
    notes.push_back("The common time window is empty (latest start " + time_in_note(picture.window_start) +
                    ", earliest end " + time_in_note(picture.window_end) + "): nothing is shaded.");
  else if (panels > 0)
    notes.push_back("Shaded: the common time window, " + time_in_note(picture.window_start) + " to " +
                    time_in_note(picture.window_end) + ".");
  if (!picture.refused.empty()) {
    std::string names;
    for (const std::string& name : picture.refused) names += (names.empty() ? "" : ", ") + xml_text(name);
    notes.push_back("Not written, so not drawn: " + names + ".");
  }

  const int notes_top = panels > 0 ? quick_look_trace_area(panels - 1).top + trace_height + axis_band : title_band;
  const int height = notes_top + static_cast<int>(notes.size()) * note_line + 14;
  const int width = quick_look_width();

  std::string svg;
  svg.reserve(4096 + static_cast<std::size_t>(panels) * 30 * quick_look_columns);
  svg += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" + std::to_string(width) + "\" height=\"" +
         std::to_string(height) + "\" viewBox=\"0 0 " + std::to_string(width) + " " + std::to_string(height) + "\">\n";
  svg += "<title>Quick look: " + xml_text(picture.title) + "</title>\n";
  rect(svg, 0, 0, width, height, "fill=\"#ffffff\"");
  svg += "<g font-family=\"";
  svg += font;
  svg += "\" fill=\"#1a1a1a\">\n";
  text_line(svg, margin_left, 30, "font-size=\"16\" font-weight=\"bold\"",
            xml_text(picture.title) + ": " + std::to_string(panels) + (panels == 1 ? " set" : " sets") + " written");

  if (panels > 0) {
    Axis axis{picture.panels.front().start_seconds, picture.panels.front().end_seconds};
    for (const TraceSummary& panel : picture.panels) {
      axis.start = std::min(axis.start, panel.start_seconds);
      axis.end = std::max(axis.end, panel.end_seconds);
    }
    if (!(axis.end - axis.start > 1e-6)) {  // a single instant still gets an axis
      axis.start -= 0.5;
      axis.end += 0.5;
    }
    if (!picture.window_empty) {
      const double from =
          std::clamp(axis.x(picture.window_start), double{margin_left}, double{margin_left + quick_look_columns});
      const double to =
          std::clamp(axis.x(picture.window_end), double{margin_left}, double{margin_left + quick_look_columns});
      const int bottom = quick_look_trace_area(panels - 1).top + trace_height;
      rect(svg, from, title_band, std::max(to - from, 1.0), bottom - title_band,
           "fill=\"#fbe3a6\" fill-opacity=\"0.6\"");
    }
    draw_axis(svg, axis, panels);
    for (int i = 0; i < panels; ++i) draw_panel(svg, picture.panels[static_cast<std::size_t>(i)], i, axis);
  }
  for (std::size_t i = 0; i < notes.size(); ++i) {
    const double baseline = notes_top + static_cast<double>(i) * note_line + 14;
    // The shading's note carries a swatch of it.
    const bool swatch = i == (panels == 0 ? notes.size() : 0) && panels > 0 && !picture.window_empty;
    if (swatch)
      rect(svg, margin_left, baseline - 11, 22, 13, "fill=\"#fbe3a6\" fill-opacity=\"0.6\" stroke=\"#d9b45a\"");
    text_line(svg, margin_left + (swatch ? 30 : 0), baseline, "font-size=\"13\"", notes[i]);
  }
  svg += "</g>\n</svg>\n";

  // One write_line a line, so the file has the platform's line ends like every other.
  std::string_view rest = svg;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    file.write_line(rest.substr(0, end));
    rest.remove_prefix(end + 1);
  }
}

}  // namespace chansplit
