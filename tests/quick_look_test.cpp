// The quick look: the summary of a set, the escaping of export text, the
// picture drawn by a whole run, and the picture as real tools see it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "conversion/set_completion.hpp"
#include "output/clock_text.hpp"
#include "output/quick_look.hpp"
#include "output/svg_text.hpp"
#include "output/trace_buckets.hpp"
#include "support/export_builder.hpp"
#include "support/run_harness.hpp"
#include "support/temp_folder.hpp"

namespace chansplit {
namespace {

using testing::export_text;
using testing::run_job;
using testing::TestBlock;

int occurrences(const std::string& text, const std::string& pattern) {
  int found = 0;
  for (auto at = text.find(pattern); at != std::string::npos; at = text.find(pattern, at + 1)) ++found;
  return found;
}

TEST(QuickLook, ExportTextIsEscapedForXml) {
  const struct {
    std::string bytes;
    std::string xml;
  } cases[] = {
      {"STN01  00  HHZ", "STN01  00  HHZ"},
      {"a<b>&\"c", "a&lt;b&gt;&amp;&quot;c"},
      // Control bytes cannot be in XML at all, not even as references.
      {std::string("\x01\t\x1b\x7f", 4), "\\x01\\x09\\x1B\\x7F"},
      {std::string("\0", 1), "\\x00"},
      // 8-bit bytes are Windows-1252: Latin-1 from 0xA0, its own table below.
      {"Z\xfcrich \xe4\xa0\xff", "Z&#252;rich &#228;&#160;&#255;"},
      {"\x80\x8a\x9f\x82\x99", "&#8364;&#352;&#376;&#8218;&#8482;"},
      // The five bytes Windows-1252 leaves undefined.
      {"\x81\x8d\x8f\x90\x9d", "\\x81\\x8D\\x8F\\x90\\x9D"},
  };
  for (const auto& c : cases) EXPECT_EQ(xml_text(c.bytes), c.xml) << c.xml;
}

TEST(QuickLook, ClockLabels) {
  const std::optional<long long> dated = 20808;  // 2026-12-21
  const struct {
    double seconds;
    int decimals;
    std::string clock, dated_day, undated_day, minutes;
  } cases[] = {
      {623 * 60 + 45.25, 2, "10:23:45.25", "2026-12-21", "", "623 min 45.25 s"},
      {623 * 60 + 45.3, 2, "10:23:45.30", "2026-12-21", "", "623 min 45.30 s"},
      {59.9996, 3, "00:01:00.000", "2026-12-21", "", "1 min 0.000 s"},  // rounded before the split
      {86399.9996, 3, "00:00:00.000", "2026-12-22", "+1 day", "1440 min 0.000 s"},
      {1440 * 60 + 5, 0, "00:00:05", "2026-12-22", "+1 day", "1440 min 5 s"},  // the minutes go on counting
      {3 * 86400 + 3600, 1, "01:00:00.0", "2026-12-24", "+3 days", "4380 min 0.0 s"},
      {-1, 0, "23:59:59", "2026-12-20", "-1 day", "-1 min 59 s"},  // a later set dated a day earlier
      {0, 1, "00:00:00.0", "2026-12-21", "", "0 min 0.0 s"},
      {1e300, 0, "", "", "", ""},  // absurd, but an export can say so: anything but a crash
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds);
    if (c.clock.empty()) {
      EXPECT_LT(clock_label(c.seconds, c.decimals).size(), 400u);
      EXPECT_LT(day_label(c.seconds, c.decimals, dated).size(), 400u);
      continue;
    }
    EXPECT_EQ(clock_label(c.seconds, c.decimals), c.clock);
    EXPECT_EQ(day_label(c.seconds, c.decimals, dated), c.dated_day);
    EXPECT_EQ(day_label(c.seconds, c.decimals, std::nullopt), c.undated_day);
    EXPECT_EQ(minutes_label(c.seconds, c.decimals), c.minutes);
  }
  EXPECT_EQ(day_label(0, 0, 0), "1970-01-01");
  EXPECT_EQ(day_label(0, 0, 11016), "2000-02-29");
  EXPECT_EQ(day_label(0, 0, -719468), "0000-03-01");
}

TEST(QuickLook, ASetWithFewSamplesKeepsEverySample) {
  const WholeSample samples[] = {3, -3, 2, 0};
  const TraceSummary summary = summarise_trace("site.HHZ", " STN", samples, 4, 0.01, 100);
  EXPECT_EQ(summary.column_min, (std::vector<WholeSample>{3, -3, 2, 0}));
  EXPECT_EQ(summary.column_max, summary.column_min);
  EXPECT_EQ(summary.minimum, -3);
  EXPECT_EQ(summary.maximum, 3);
  EXPECT_EQ(summary.sample_count, 4);
  EXPECT_DOUBLE_EQ(summary.rate, 100);
  EXPECT_DOUBLE_EQ(summary.end_seconds, 100.03);  // the last sample on the data file's axis
}

// A data file's panel from the extremes kept as it is written, read back
// only at the columns' edges, is the panel of all its samples: for counts
// from below the point where buckets pay to past several doublings, added
// in uneven shares, and with blocks cut back and written again.
TEST(QuickLook, ThePanelFromBucketsIsThePanelOfEverySample) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> value(-99'999'999, 999'999'999);
  std::uniform_int_distribution<long long> share(1, 70'000);
  for (const long long count : {5LL, 76'799LL, 76'800LL, 100'003LL, 1'234'567LL, 3 * 16 * 1024 * 64LL + 5}) {
    for (const bool cut : {false, true}) {
      SCOPED_TRACE(std::to_string(count) + (cut ? ", cut back" : ""));
      std::vector<WholeSample> samples;
      TraceBuckets buckets;
      const ReadSamples read = [&](long long from, WholeSample* out, long long n) {
        ASSERT_LE(from + n, static_cast<long long>(samples.size()));
        std::copy_n(samples.begin() + from, n, out);
      };
      while (static_cast<long long>(samples.size()) < count) {
        const long long n = std::min(share(random), count - static_cast<long long>(samples.size()));
        const std::size_t at = samples.size();
        for (long long i = 0; i < n; ++i) samples.push_back(value(random));
        buckets.add(samples.data() + at, n);
        if (cut && n > 3) {  // a block left out: its samples gone, others in their place
          const long long kept = static_cast<long long>(at) + n / 3;
          samples.resize(static_cast<std::size_t>(kept));
          buckets.cut_back(kept, read);
        }
      }
      ASSERT_EQ(buckets.count(), count);
      const TraceSummary whole = summarise_trace("f", "s", samples.data(), count, 0.01, 5);
      const TraceSummary kept = buckets.summarise("f", "s", 0.01, 5, read);
      EXPECT_EQ(kept.column_min, whole.column_min);
      EXPECT_EQ(kept.column_max, whole.column_max);
      EXPECT_EQ(kept.minimum, whole.minimum);
      EXPECT_EQ(kept.maximum, whole.maximum);
      EXPECT_EQ(kept.sample_count, whole.sample_count);
    }
  }
}

TEST(QuickLook, ALargeSetIsOneMinMaxPairAPixelColumn) {
  for (const long long count : {1201LL, 1'800'000LL, 2399LL}) {
    std::vector<WholeSample> samples(static_cast<std::size_t>(count));
    for (long long i = 0; i < count; ++i)
      samples[static_cast<std::size_t>(i)] = static_cast<WholeSample>(i * 7919 % 1000 - 500);
    samples[static_cast<std::size_t>(count - 1)] = 9000;  // the last sample must reach the last column
    const TraceSummary summary = summarise_trace("f", "", samples.data(), count, 0.01, 0);
    ASSERT_EQ(summary.column_min.size(), static_cast<std::size_t>(quick_look_columns));
    // Every sample belongs to exactly one column, in order, and the columns
    // differ in size by at most one sample.
    long long covered = 0;
    for (int c = 0; c < quick_look_columns; ++c) {
      const long long first = c * count / quick_look_columns;
      const long long stop = (c + 1) * count / quick_look_columns;
      ASSERT_EQ(first, covered);
      WholeSample low = samples[static_cast<std::size_t>(first)], high = low;
      for (long long i = first; i < stop; ++i) {
        low = std::min(low, samples[static_cast<std::size_t>(i)]);
        high = std::max(high, samples[static_cast<std::size_t>(i)]);
      }
      EXPECT_EQ(summary.column_min[static_cast<std::size_t>(c)], low);
      EXPECT_EQ(summary.column_max[static_cast<std::size_t>(c)], high);
      covered = stop;
    }
    EXPECT_EQ(covered, count);
    EXPECT_EQ(summary.column_max.back(), 9000);
    EXPECT_EQ(summary.maximum, 9000);
  }
}

// Exports for the picture, each showing something a user looks for.
std::vector<double> wave(int n, double amplitude, double clip = 1e300) {
  std::vector<double> values;
  for (int i = 0; i < n; ++i)
    values.push_back(
        std::round(std::clamp(amplitude * std::sin(i * 0.031) + 0.3 * amplitude * std::sin(i * 0.57), -clip, clip)));
  return values;
}

struct PictureCase {
  std::string name;
  std::string export_text;
  int panels;
  std::vector<std::string> expected;  // texts the SVG must hold
  // Data-file indices of the first panel's marks, in order; that panel has
  // at most quick_look_columns samples, so one column per sample.
  std::vector<long long> mark_samples = {};
  int zero_labels = -1;  // where given: how many panels label their zero line, which those whose range holds 0 do
};

// An export cut short inside its last block.
std::string cut_short(std::string text) { return text.substr(0, text.size() - 40); }

std::vector<PictureCase> picture_cases() {
  return {
      {"example",
       testing::file_bytes(CHANSPLIT_SOURCE_DIR "/examples/site.txt"),
       3,
       {"<tspan font-weight=\"bold\">site.HHZ</tspan>    STN01  00  HHZ   ", "20 samples at 100 Hz", "site.HHN",
        "site.HHE",
        "Shaded: the common time window, 10:23:45.26 to 10:23:45.43 on 2026-12-21 (SEIFE: 623 min 45.26 s to 623 min "
        "45.43 s).",
        ">1595</text>", ">-1641</text>", ">10:23:45.30</text>", ">2026-12-21</text>",
        "time (SEIFE: minutes after midnight of 2026-12-21)", ">0</text>"},
       {},
       3},
      {"flat-clipped-refused",
       export_text(
           {{.key = "FLT", .samples = std::vector<double>(3000, 42), .start = "08:00:00.000", .end = "08:00:29.990"},
            {.key = "CLP", .samples = wave(3000, 5000, 2047), .start = "08:00:05.000", .end = "08:00:34.990"},
            {.key = "BAD", .samples = {1, 2, 3}, .rate = "0"}}),
       2,
       {">42</text>", ">2047</text>", ">-2047</text>", "3000 samples at 100 Hz",
        "Not written, so not drawn: site.BAD: no positive sampling rate.",
        "08:00:05 to 08:00:29.99 on 2026-12-21 (SEIFE: 480 min 5 s to 480 min 29.99 s)"},
       {},
       1},
      {"across-midnight",
       export_text(
           {{.key = "HHZ", .samples = wave(2000, 800), .start = "23:59:50.000", .end = "2026-12-22_00:00:09.990"},
            {.key = "HHN", .samples = wave(1000, 300), .start = "23:59:55.000", .end = "2026-12-22_00:00:04.990"}}),
       2,
       {"23:59:55 on 2026-12-21 to 00:00:04.99 on 2026-12-22 (SEIFE: 1439 min 55 s to 1440 min 4.99 s)",
        ">00:00:00</text>", ">2026-12-21</text>", ">2026-12-22</text>",
        "time (SEIFE: minutes after midnight of 2026-12-21)"}},
      {"across-midnight-undated",
       export_text({{.key = "HHZ", .samples = wave(2000, 800), .start = "23:59:50.000", .date = ""},
                    {.key = "HHN", .samples = wave(1000, 300), .start = "23:59:55.000", .date = ""}}),
       2,
       {"23:59:55 to 00:00:04.99 +1 day (SEIFE: 1439 min 55 s to 1440 min 4.99 s)", ">00:00:00</text>",
        ">+1 day</text>", "time of day (SEIFE: minutes after midnight)"}},
      {"special-station",
       export_text({{.key = "HHZ",
                     .samples = wave(500, 100),
                     .station = std::string("A<B&C \xe4\xf6\xfc \x01\x1b \x80\x81 \"q\" ]]>  00  ")}}),
       1,
       {"A&lt;B&amp;C &#228;&#246;&#252; \\x01\\x1B &#8364;\\x81 &quot;q&quot; ]]&gt;  00  HHZ"}},
      {"nothing-written",
       export_text({{.key = "BAD", .samples = {1, 2}, .rate = "-5"}}),
       0,
       {"No set was written, so there is nothing to draw.",
        "Not written, so not drawn: site.BAD: no positive sampling rate."}},
      // The data file puts a later block's samples right after the earlier
      // ones, at the set's latest interval: the marks sit where it has them.
      {"gap",
       export_text({{.samples = wave(500, 900), .start = "10:00:00.000"},
                    {.samples = wave(500, 900), .start = "10:00:07.000"}}),
       1,
       {">gap 2.000 s</text>", "between blocks: 1 gap (marked;", "Red lines: block boundaries"},
       {500}},
      {"overlap",
       export_text({{.samples = wave(500, 900), .start = "10:00:00.000"},
                    {.samples = wave(500, 900), .start = "10:00:04.810"}}),
       1,
       {">overlap 0.190 s</text>", "between blocks: 1 overlap (marked;"},
       {500}},
      {"rate-change",
       export_text({{.samples = wave(1000, 900), .start = "10:00:00.000"},
                    {.samples = wave(200, 900), .rate = "200", .start = "10:00:10.000"}}),
       1,
       {">rate 100 &#8594; 200 Hz</text>", "1200 samples at 200 Hz", "between blocks: 1 rate change (marked;"},
       {1000}},
      {"several-problems",
       cut_short(export_text({{.samples = wave(300, 900), .start = "10:00:00.000"},
                              {.samples = wave(300, 900), .start = "10:00:04.000"},
                              {.samples = wave(300, 900), .rate = "50", .start = "10:00:09.000", .end = "10:00:30"},
                              {.samples = wave(300, 900), .rate = "50"},
                              {.key = "CUT", .samples = wave(300, 900)}})),
       1,
       {"between blocks: 1 gap, 1 rate change (marked;", "1 block with a count at odds with its times",
        "Not written, so not drawn: site.CUT: blocks left out."},
       {300, 600}},
      // What was said of the samples: a short sample line, a count line as
      // no recorder writes it, and a count of 0 in front of three sample lines.
      {"samples-not-as-written",
       export_text({{.samples = testing::ramp(12), .sample_lines = {"1, 2, 3, 4, 5,", "6, 7,", "11, 12,"}},
                    {.samples = testing::ramp(12), .count = "12 samples"},
                    {.samples = testing::ramp(12), .count = "0"}}),
       1,
       {"1 sample line not as written", "1 count line not as a recorder writes it",
        "3 sample lines that no block holds, not converted", "24 samples at 100 Hz"}},
      {"left-out-and-refused",
       cut_short(export_text({{.samples = wave(300, 900)},
                              {.key = "TOO", .samples = {1, 2, 3e9}},
                              {.key = "a*b", .samples = {1, 2}},
                              {.key = "txt", .samples = {1, 2}},
                              {.key = "HHN", .samples = wave(300, 900)},
                              {.key = "HHN", .samples = wave(300, 900)}})),
       2,
       {"1 block left out",
        "Not written, so not drawn: site.TOO: sample out of range; site.a*b: key not usable as a name; site.txt: "
        "would replace the export."}},
  };
}

// The x of each point of a trace path, in order (the panels' paths in order).
std::vector<std::vector<double>> trace_points(const std::string& svg) {
  std::vector<std::vector<double>> traces;
  const std::string opening = "<path fill=\"none\" stroke=\"#1f4e99\"";
  for (auto at = svg.find(opening); at != std::string::npos; at = svg.find(opening, at + 1)) {
    const auto d = svg.find(" d=\"", at) + 4;
    std::istringstream path(svg.substr(d, svg.find('"', d) - d));
    std::vector<double> xs;
    char command = 0;
    while (path >> command) {
      double value = 0;
      path >> value;
      if (command == 'M' || command == 'L') {
        xs.push_back(value);
        path >> value;  // its y
      }
    }
    traces.push_back(xs);
  }
  return traces;
}

// The x of every problem mark, in order.
std::vector<double> mark_xs(const std::string& svg) {
  std::vector<double> xs;
  const std::string group = "<g stroke=\"#c0392b\" stroke-width=\"1.5\">\n";
  for (auto at = svg.find(group); at != std::string::npos; at = svg.find(group, at + 1)) {
    const auto end = svg.find("</g>", at);
    for (auto line = svg.find("<line x1=\"", at); line < end; line = svg.find("<line x1=\"", line + 1))
      xs.push_back(std::stod(svg.substr(line + 10)));
  }
  return xs;
}

// The trace areas, from their frames, in panel order.
struct Area {
  int left, top, width, height;
};
std::vector<Area> trace_areas(const std::string& svg) {
  std::vector<Area> areas;
  const std::string frame = "fill=\"none\" stroke=\"#9aa3b0\"/>";
  for (auto at = svg.find(frame); at != std::string::npos; at = svg.find(frame, at + 1)) {
    const auto open = svg.rfind("<rect ", at);
    const auto value = [&](const std::string& name) {
      return static_cast<int>(std::stod(svg.substr(svg.find(" " + name + "=\"", open) + name.size() + 3)));
    };
    areas.push_back({value("x"), value("y"), value("width"), value("height")});
  }
  return areas;
}

// The x of the text element that shows `content`, or -1.
double text_x(const std::string& svg, const std::string& content) {
  const auto at = svg.find(">" + content + "</text>");
  if (at == std::string::npos) return -1;
  const auto open = svg.rfind("<text x=\"", at);
  return std::stod(svg.substr(open + 9));
}

TEST(QuickLook, TheRunDrawsEveryWrittenSet) {
  for (const PictureCase& c : picture_cases()) {
    SCOPED_TRACE(c.name);
    const auto run = run_job(c.export_text, {.plot = true});
    ASSERT_EQ(run.files.count("site.svg"), 1u);
    const std::string& svg = run.files.at("site.svg");
    // Without a set written, the picture is drawn all the same, the parameter files not.
    EXPECT_EQ(run.files.count("site.plp"), c.panels == 0 ? 0u : 1u);
    EXPECT_NE(run.transcript.find((c.panels == 0 ? " 0 sec" : "Parameter file for WINPLOT was built:    site.plp") +
                                  std::string("\nQuick look was drawn:    site.svg\n")),
              std::string::npos)
        << run.transcript;
    const auto traces = trace_points(svg);
    EXPECT_EQ(static_cast<int>(traces.size()), c.panels);
    for (const std::string& text : c.expected) EXPECT_NE(svg.find(text), std::string::npos) << text;
    EXPECT_EQ(svg.find("<script"), std::string::npos);
    EXPECT_EQ(svg.find("href"), std::string::npos);
    EXPECT_LT(svg.size(), 100'000u);
    if (c.zero_labels >= 0) EXPECT_EQ(occurrences(svg, ">0</text>"), c.zero_labels);
    // Every byte is 7-bit: anything else went through a character reference.
    for (const char byte : svg) ASSERT_LT(static_cast<unsigned char>(byte), 0x80);

    // Each mark lies at its sample's place on the data file's axis, as the
    // trace's own points (one a sample) place the samples.
    const std::vector<double> marks = mark_xs(svg);
    ASSERT_EQ(marks.size(), c.mark_samples.size());
    for (std::size_t i = 0; i < marks.size(); ++i) {
      const std::vector<double>& xs = traces.front();
      const double expected = xs.front() + static_cast<double>(c.mark_samples[i]) * (xs.back() - xs.front()) /
                                               static_cast<double>(xs.size() - 1);
      EXPECT_NEAR(marks[i], expected, 0.15) << "mark " << i;
    }
  }
  // Only with plot set, and an empty window is not shaded.
  const auto plain = run_job(testing::file_bytes(CHANSPLIT_SOURCE_DIR "/examples/site.txt"), {});
  EXPECT_EQ(plain.files.count("site.svg"), 0u);
  EXPECT_EQ(plain.transcript.find("Quick look"), std::string::npos);
  const auto apart =
      run_job(export_text({{.key = "AAA", .samples = {1, 2}, .start = "10:00:00", .end = "10:00:00.010"},
                           {.key = "BBB", .samples = {1, 2}, .start = "11:00:00", .end = "11:00:00.010"}}),
              {.plot = true});
  const std::string& svg = apart.files.at("site.svg");
  EXPECT_NE(svg.find("The common time window is empty (latest start 11:00:00, earliest end 10:00:00.01 on "
                     "2026-12-21; SEIFE: 660 min 0 s and 600 min 0.01 s):"),
            std::string::npos)
      << svg;
  EXPECT_NE(svg.find("shaded.</text>"), std::string::npos);  // the note's last line
  EXPECT_EQ(svg.find("fill=\"#fbe3a6\" fill-opacity=\"0.6\"/>"), std::string::npos);
}

// The axis: clock time, the date at the first tick and where the day
// changes, every tick labelled up to the last, and the shading inside the
// trace areas only.
TEST(QuickLook, TheAxisShowsClockTimeAndTheDay) {
  for (const bool dated : {true, false}) {
    SCOPED_TRACE(dated);
    const std::string date = dated ? "2026-12-21" : "";
    const auto run =
        run_job(export_text({{.key = "HHZ", .samples = wave(2001, 800), .start = "23:59:50.000", .date = date},
                             {.key = "HHN", .samples = wave(1000, 300), .start = "23:59:55.000", .date = date}}),
                {.plot = true});
    const std::string& svg = run.files.at("site.svg");
    // 23:59:50 to 00:00:10 in steps of 5 s, both ends labelled.
    for (const char* tick : {"23:59:50", "23:59:55", "00:00:00", "00:00:05", "00:00:10"})
      EXPECT_GE(text_x(svg, tick), 0) << tick;
    EXPECT_NEAR(text_x(svg, "23:59:50"), 100, 0.05);
    EXPECT_NEAR(text_x(svg, "00:00:10"), 1300, 0.05);
    if (dated) {
      EXPECT_EQ(text_x(svg, "2026-12-21"), text_x(svg, "23:59:50"));
      EXPECT_EQ(text_x(svg, "2026-12-22"), text_x(svg, "00:00:00"));
      EXPECT_EQ(occurrences(svg, ">2026-12-2"), 2);
    } else {
      EXPECT_EQ(text_x(svg, "+1 day"), text_x(svg, "00:00:00"));
      EXPECT_EQ(occurrences(svg, " day<"), 1);
    }
    // Midnight's grid line is the darker one.
    EXPECT_NE(svg.find("<path fill=\"none\" stroke=\"#8a93a3\" d=\"M700 "), std::string::npos);
    // The shading: one rectangle a panel, inside its trace area.
    const std::string shade = "fill=\"#fbe3a6\" fill-opacity=\"0.6\"/>";
    EXPECT_EQ(occurrences(svg, shade), 2);
    for (const Area& area : trace_areas(svg)) {
      const std::string rect = "<rect x=\"";
      bool inside = false;
      for (auto at = svg.find(shade); at != std::string::npos; at = svg.find(shade, at + 1)) {
        const std::string element = svg.substr(svg.rfind(rect, at), at - svg.rfind(rect, at));
        const double x = std::stod(element.substr(9));
        const double y = std::stod(element.substr(element.find(" y=\"") + 4));
        const double width = std::stod(element.substr(element.find(" width=\"") + 8));
        const double height = std::stod(element.substr(element.find(" height=\"") + 9));
        inside =
            inside || (x >= area.left && x + width <= area.left + area.width && y == area.top && height == area.height);
      }
      EXPECT_TRUE(inside) << "no shading inside the area at y " << area.top;
    }
  }
}

// Where the control file's window reaches past the samples (its end line
// counts a gap the data file does not have), the axis goes on so that the
// shading shows it; by at most the samples' own span, however far it reaches.
TEST(QuickLook, TheShadingShowsAWindowPastTheSamples) {
  const struct {
    std::string name;
    std::vector<TestBlock> blocks;
    double trace_end_x;  // the last sample's x; the shading ends at the axis's end
  } cases[] = {
      // 10:00:00 to 10:00:09.99 in the data file, the window to 10:00:11.99.
      {"gap",
       {{.samples = wave(500, 900), .start = "10:00:00.000"}, {.samples = wave(500, 900), .start = "10:00:07.000"}},
       100 + 9.99 / 11.99 * 1200},
      {"end a day late",
       {{.samples = wave(1000, 900), .start = "10:00:00.000", .end = "2026-12-22_10:00:00.000"}},
       100 + 9.99 / 19.98 * 1200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string svg = run_job(export_text(c.blocks), {.plot = true}).files.at("site.svg");
    EXPECT_NEAR(trace_points(svg).front().back(), c.trace_end_x, 0.15);
    const std::string shade = "fill=\"#fbe3a6\" fill-opacity=\"0.6\"/>";
    const auto at = svg.find(shade);
    ASSERT_NE(at, std::string::npos);
    const std::string element = svg.substr(svg.rfind("<rect x=\"", at), at - svg.rfind("<rect x=\"", at));
    EXPECT_NEAR(std::stod(element.substr(9)), 100, 0.05);
    EXPECT_NEAR(std::stod(element.substr(element.find(" width=\"") + 8)), 1200, 0.05);
  }
}

// Whatever the export holds, the picture stays within its bounds: 36
// panels, 32 marks a panel, lists of 4 KiB, texts of 120 characters.
TEST(QuickLook, ThePictureIsBoundedOnAnyExport) {
  // 2,000 sets of 1,200 samples.
  {
    std::string text;
    for (int i = 0; i < 2000; ++i)
      text += export_text({{.key = "S" + std::to_string(i % 10) + std::to_string(i / 10 % 10),
                            .samples = wave(1200, 500 + i),
                            .station = "ST" + std::to_string(i) + "  00  "}});
    const auto run = run_job(text, {.plot = true});
    const std::string& svg = run.files.at("site.svg");
    EXPECT_LT(svg.size(), 1u << 20);
    EXPECT_EQ(trace_points(svg).size(), 36u);
    EXPECT_NE(svg.find("site.txt: 2000 sets written"), std::string::npos);
    EXPECT_NE(svg.find("1964 further sets were written but not drawn (the picture draws the first 36): site.S63, "
                       "site.S73,"),
              std::string::npos);
    EXPECT_NE(svg.find(" more.</text>"), std::string::npos);
  }
  // The largest panels there can be: 34 blocks a set, each after a gap, a
  // station text of 8-bit letters that each take a character reference, and
  // a list of refused sets past its cap.
  {
    std::string text;
    const std::string letters(300, '\x80');
    for (int set = 0; set < 40; ++set) {
      std::vector<TestBlock> blocks;
      for (int block = 0; block < 34; ++block) {
        char start[32];
        std::snprintf(start, sizeof start, "10:%02d:%02d.000", block * 2 / 60, block * 2 % 60);
        blocks.push_back(
            {.key = "K" + std::to_string(set), .samples = wave(35, 9000), .start = start, .station = letters + "  "});
      }
      text += export_text(blocks);
    }
    for (int set = 0; set < 600; ++set)
      text += export_text({{.key = "R" + std::to_string(set % 100), .samples = {1}, .rate = "0"}});
    const auto run = run_job(text, {.plot = true});
    const std::string& svg = run.files.at("site.svg");
    EXPECT_LT(svg.size(), 1u << 20);
    EXPECT_EQ(trace_points(svg).size(), 36u);
    EXPECT_EQ(mark_xs(svg).size(), 36u * 32);
    EXPECT_NE(svg.find("between blocks: 33 gaps (the first 32 marked;"), std::string::npos);
    EXPECT_NE(svg.find("4 further sets were written but not drawn"), std::string::npos);
    EXPECT_NE(svg.find("no positive sampling rate; and 483 more.</text>"), std::string::npos);
    const auto list = svg.find("Not written, so not drawn:");
    ASSERT_NE(list, std::string::npos);
    EXPECT_LT(svg.size() - list, 4096u + 4096u);  // the list, and the markup of its lines
  }
  // A station text of 1 MB: cut to 120 characters, the last an ellipsis.
  {
    const std::string station(1'000'000, 'x');
    const auto run = run_job(export_text({{.samples = wave(100, 9), .station = station + "  "}}), {.plot = true});
    const std::string& svg = run.files.at("site.svg");
    EXPECT_NE(svg.find("</tspan>    " + std::string(118, 'x') + "&#8230;   <tspan"), std::string::npos);
    EXPECT_LT(svg.size(), 10'000u);
  }
}

// The picture names a refused set's reason in a few words from one table;
// the README lists them for the user, so a reason added to the table must
// be added there.
TEST(QuickLook, TheReadmeListsEveryRefusalReason) {
  std::string readme;
  for (const char byte : testing::file_bytes(CHANSPLIT_SOURCE_DIR "/README.md"))
    if (byte != ' ' && byte != '\n') readme += byte;
  // Every kind after `none`, up to the first the table lacks.
  int kinds = 0;
  for (int kind = static_cast<int>(Refusal::none) + 1;; ++kind, ++kinds) {
    const std::string_view said = refusal_in_few_words(static_cast<Refusal>(kind));
    if (said == "not written") break;
    std::string words;
    for (const char byte : said)
      if (byte != ' ') words += byte;
    EXPECT_NE(readme.find(words), std::string::npos) << said;
  }
  EXPECT_GE(kinds, static_cast<int>(Refusal::blocks_left_out));
}

// The picture is one of the run's own files: a set whose data file would
// take its name, in any case, is refused; without the picture the name is free.
TEST(QuickLook, ASetNamedLikeThePictureIsRefused) {
  for (const std::string key : {"svg", "SVG"}) {
    SCOPED_TRACE(key);
    const std::string text = export_text({{.key = key, .samples = {1, 2}}, {.key = "HHZ", .samples = {3}}});
    const auto drawn = run_job(text, {.plot = true});
    EXPECT_EQ(drawn.status, 1);
    EXPECT_NE(drawn.errors.find("site.txt line 1: the data file site." + key +
                                " would replace this run's own file site.svg; set " + key + " is not written"),
              std::string::npos)
        << drawn.errors;
    if (key != "svg") EXPECT_EQ(drawn.files.count("site." + key), 0u);
    EXPECT_EQ(drawn.files.at("site.svg").rfind("<?xml", 0), 0u);  // the picture, not a data file
    EXPECT_NE(
        drawn.files.at("site.svg").find("Not written, so not drawn: site." + key + ": would replace the picture."),
        std::string::npos);

    const auto plain = run_job(text, {});
    EXPECT_EQ(plain.status, 0) << plain.errors;
    EXPECT_EQ(plain.files.count("site." + key), 1u);
  }
}

TEST(QuickLook, TheRunWritesThePictureThroughATemporaryFile) {
  const auto run = run_job(testing::file_bytes(CHANSPLIT_SOURCE_DIR "/examples/site.txt"), {.plot = true},
                           testing::MemoryFileSystem(testing::Faults{.refuse_commit = {"site.svg"}}));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.files.count("site.svg"), 0u);
  EXPECT_EQ(run.fs.open_outputs, 0);
}

// The external tools: an XML parser, the SVG 1.1 DTD and a real renderer.
#ifndef _WIN32
bool have(const std::string& tool) { return std::system(("command -v " + tool + " > /dev/null 2>&1").c_str()) == 0; }

int run_tool(const std::string& command) { return std::system((command + " 2>&1").c_str()); }
#endif

TEST(QuickLook, RealToolsParseValidateAndRenderThePicture) {
#ifdef _WIN32
  GTEST_SKIP() << "xmllint and rsvg-convert are checked on Linux";
#else
  // CI installs the tools, so there a missing one is a failure, not a skip.
  const bool in_ci = std::getenv("CI") != nullptr;
  for (const char* tool : {"xmllint", "rsvg-convert", "python3"}) {
    if (have(tool)) continue;
    if (in_ci) FAIL() << tool << " is not installed";
    GTEST_SKIP() << tool << " is not installed (Debian: libxml2-utils, librsvg2-bin, python3)";
  }
  const std::string dtd = "/usr/share/xml/w3c-sgml-lib/schema/dtd/REC-SVG11-20110816/svg11.dtd";
  const bool validate = std::ifstream(dtd).good();
  if (!validate && in_ci) FAIL() << "no SVG 1.1 DTD at " << dtd;
  if (!validate) std::cout << "note: no SVG 1.1 DTD (Debian: w3c-sgml-lib); checked for well-formedness only\n";

  testing::TempFolder folder;
  const char* keep = std::getenv("CHANSPLIT_KEEP_PICTURES");  // a folder to copy the pictures to, to look at them
  for (const PictureCase& c : picture_cases()) {
    SCOPED_TRACE(c.name);
    const auto run = run_job(c.export_text, {.plot = true});
    const std::string svg_path = folder.path(c.name + ".svg");
    const std::string png_path = folder.path(c.name + ".png");
    folder.write(c.name + ".svg", run.fs.files.at("site.svg"));
    EXPECT_EQ(run_tool("xmllint --noout --nonet " + svg_path), 0);
    if (validate) {
      EXPECT_EQ(run_tool("xmllint --noout --nonet --dtdvalid " + dtd + " " + svg_path), 0);
    }
    ASSERT_EQ(run_tool("rsvg-convert --format=png -o " + png_path + " " + svg_path), 0);

    const std::string& text = run.files.at("site.svg");
    const auto height_at = text.find(" height=\"") + 9;
    std::string command = "python3 " CHANSPLIT_SOURCE_DIR "/tests/png_check.py " + png_path + " " +
                          std::to_string(quick_look_width()) + " " +
                          text.substr(height_at, text.find('"', height_at) - height_at);
    const std::vector<Area> areas = trace_areas(text);
    ASSERT_EQ(static_cast<int>(areas.size()), c.panels);
    for (const Area& area : areas)
      command += " " + std::to_string(area.left) + "," + std::to_string(area.top) + "," + std::to_string(area.width) +
                 "," + std::to_string(area.height);
    // The marks are on the first panel: its pixels in the mark's column.
    for (const double x : mark_xs(text))
      command += " mark:" + std::to_string(static_cast<int>(std::lround(x))) + "," + std::to_string(areas[0].top) +
                 "," + std::to_string(areas[0].height);
    EXPECT_EQ(run_tool(command), 0);
    if (keep) run_tool("cp " + svg_path + " " + png_path + " " + keep);
  }
#endif
}

}  // namespace
}  // namespace chansplit
