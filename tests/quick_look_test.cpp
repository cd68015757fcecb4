// The quick look: the summary of a set, the escaping of export text, the
// picture drawn by a whole run, and the picture as real tools see it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "output/quick_look.hpp"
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
  EXPECT_EQ(clock_label(623 * 60 + 45.25, 2), "623 min 45.25 s");
  EXPECT_EQ(clock_label(623 * 60 + 45.3, 2), "623 min 45.30 s");
  EXPECT_EQ(clock_label(59.9996, 3), "1 min 0.000 s");       // rounded before the split
  EXPECT_EQ(clock_label(1440 * 60 + 5, 0), "1440 min 5 s");  // the next day goes on counting
  EXPECT_EQ(clock_label(0, 1), "0 min 0.0 s");
}

TEST(QuickLook, ASetWithFewSamplesKeepsEverySample) {
  const WholeSample samples[] = {3, -3, 2, 0};
  const TraceSummary summary = summarise_trace("site.HHZ", " STN", samples, 4, 0.01, 100, 100.03);
  EXPECT_EQ(summary.column_min, (std::vector<double>{3, -3, 2, 0}));
  EXPECT_EQ(summary.column_max, summary.column_min);
  EXPECT_EQ(summary.minimum, -3);
  EXPECT_EQ(summary.maximum, 3);
  EXPECT_EQ(summary.sample_count, 4);
  EXPECT_DOUBLE_EQ(summary.rate, 100);
}

TEST(QuickLook, ALargeSetIsOneMinMaxPairAPixelColumn) {
  for (const long long count : {1201LL, 1'800'000LL, 2399LL}) {
    std::vector<WholeSample> samples(static_cast<std::size_t>(count));
    for (long long i = 0; i < count; ++i)
      samples[static_cast<std::size_t>(i)] = static_cast<WholeSample>(i * 7919 % 1000 - 500);
    samples[static_cast<std::size_t>(count - 1)] = 9000;  // the last sample must reach the last column
    const TraceSummary summary = summarise_trace("f", "", samples.data(), count, 0.01, 0, 1);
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
};

std::vector<PictureCase> picture_cases() {
  return {
      {"example",
       testing::file_bytes(CHANSPLIT_SOURCE_DIR "/examples/site.txt"),
       3,
       {"<tspan font-weight=\"bold\">site.HHZ</tspan>    STN01  00  HHZ   ", "20 samples at 100 Hz", "site.HHN",
        "site.HHE", "Shaded: the common time window, 623 min 45.26 s to 623 min 45.43 s.", ">1595</text>",
        ">-1641</text>", "623 min 45.30 s"}},
      {"flat-clipped-refused",
       export_text(
           {{.key = "FLT", .samples = std::vector<double>(3000, 42), .start = "08:00:00.000", .end = "08:00:29.990"},
            {.key = "CLP", .samples = wave(3000, 5000, 2047), .start = "08:00:05.000", .end = "08:00:34.990"},
            {.key = "BAD", .samples = {1, 2, 3}, .rate = "0"}}),
       2,
       {">42</text>", ">2047</text>", ">-2047</text>", "3000 samples at 100 Hz", "Not written, so not drawn: site.BAD.",
        "480 min 5 s to 480 min 29.99 s"}},
      {"across-midnight",
       export_text(
           {{.key = "HHZ", .samples = wave(2000, 800), .start = "23:59:50.000", .end = "2026-12-22_00:00:09.990"},
            {.key = "HHN", .samples = wave(1000, 300), .start = "23:59:55.000", .end = "2026-12-22_00:00:04.990"}}),
       2,
       {"1439 min 55 s to 1440 min 4.99 s", "1440 min 0 s<"}},
      {"special-station",
       export_text({{.key = "HHZ",
                     .samples = wave(500, 100),
                     .station = std::string("A<B&C \xe4\xf6\xfc \x01\x1b \x80\x81 \"q\" ]]>  00  ")}}),
       1,
       {"A&lt;B&amp;C &#228;&#246;&#252; \\x01\\x1B &#8364;\\x81 &quot;q&quot; ]]&gt;  00  HHZ"}},
      {"nothing-written",
       export_text({{.key = "BAD", .samples = {1, 2}, .rate = "-5"}}),
       0,
       {"No set was written, so there is nothing to draw.", "Not written, so not drawn: site.BAD."}},
  };
}

TEST(QuickLook, TheRunDrawsEveryWrittenSet) {
  for (const PictureCase& c : picture_cases()) {
    SCOPED_TRACE(c.name);
    const auto run = run_job(c.export_text, {.plot = true});
    ASSERT_EQ(run.files.count("site.svg"), 1u);
    const std::string& svg = run.files.at("site.svg");
    EXPECT_NE(run.transcript.find("Parameter file for WINPLOT was built:    site.plp\n"
                                  "Quick look was drawn:    site.svg\n"),
              std::string::npos);
    EXPECT_EQ(occurrences(svg, "<path"), c.panels);
    for (const std::string& text : c.expected) EXPECT_NE(svg.find(text), std::string::npos) << text;
    EXPECT_EQ(svg.find("<script"), std::string::npos);
    EXPECT_EQ(svg.find("href"), std::string::npos);
    EXPECT_LT(svg.size(), 100'000u);
    // Every byte is 7-bit: anything else went through a character reference.
    for (const char byte : svg) ASSERT_LT(static_cast<unsigned char>(byte), 0x80);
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
  EXPECT_NE(svg.find("The common time window is empty (latest start 660 min 0 s, earliest end 600 min 0.01 s): "
                     "nothing is shaded."),
            std::string::npos);
  EXPECT_EQ(svg.find("fill=\"#fbe3a6\""), std::string::npos);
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
    EXPECT_NE(drawn.files.at("site.svg").find("Not written, so not drawn: site." + key), std::string::npos);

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
    for (int panel = 0; panel < c.panels; ++panel) {
      const QuickLookArea area = quick_look_trace_area(panel);
      command += " " + std::to_string(area.left) + "," + std::to_string(area.top) + "," + std::to_string(area.width) +
                 "," + std::to_string(area.height);
    }
    EXPECT_EQ(run_tool(command), 0);
    if (keep) run_tool("cp " + svg_path + " " + png_path + " " + keep);
  }
#endif
}

}  // namespace
}  // namespace chansplit
