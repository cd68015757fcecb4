// The data and control files as a Fortran program reads them: a small
// Fortran 90 reader (fortran/seife_reader.f90) reads line 2 with
// (i10,a20,3f10.3) and the samples with the format from columns 11-30, and
// what it reads must be what chansplit was given.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "conversion/run_conversion.hpp"
#include "io/files.hpp"
#include "io/text.hpp"
#include "support/export_builder.hpp"
#include "support/memory_files.hpp"
#include "support/temp_folder.hpp"

namespace chansplit {
namespace {

using testing::export_text;
using testing::TestBlock;
using testing::with_crlf;

struct Reader {
  std::string output;
  int status = -1;
};

Reader run_reader(const std::string& folder, const std::string& mode, const std::string& file) {
  const std::string command = "cd '" + folder + "' && '" SEIFE_READER "' " + mode + " '" + file + "' 2>&1";
  Reader reader;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return reader;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) reader.output.append(buffer, n);
  const int status = pclose(pipe);
  reader.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return reader;
}

// What a set was given: its samples, its latest rate and where it starts.
struct GivenSet {
  std::string key;
  std::vector<double> samples;
  double rate;
  double minute;
  double second;
};

// The sets of builder blocks, consecutive blocks of one key joined.
std::vector<GivenSet> given_sets(const std::vector<TestBlock>& blocks,
                                 const std::vector<std::pair<double, double>>& starts) {
  std::vector<GivenSet> sets;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    if (sets.empty() || sets.back().key != blocks[i].key) {
      const auto [minute, second] = starts[sets.size()];
      sets.push_back({blocks[i].key, {}, 0, minute, second});
    }
    sets.back().samples.insert(sets.back().samples.end(), blocks[i].samples.begin(), blocks[i].samples.end());
    sets.back().rate = std::strtod(blocks[i].rate.c_str(), nullptr);
  }
  return sets;
}

// The sets of a written export, read plainly: block header, rate on line 16
// after it, count on line 25, samples from line 30 on.
std::vector<GivenSet> given_sets(const std::string& text, const std::vector<std::pair<double, double>>& starts) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  std::vector<GivenSet> sets;
  for (std::size_t at = 0; at < lines.size(); ++at) {
    if (lines[at].find("StnLocChn:") == std::string::npos) continue;
    std::string key = lines[at].substr(lines[at].size() - 3);
    if (sets.empty() || sets.back().key != key) {
      const auto [minute, second] = starts[sets.size()];
      sets.push_back({key, {}, 0, minute, second});
    }
    sets.back().rate = std::strtod(lines[at + 16].substr(lines[at + 16].find(':') + 1).c_str(), nullptr);
    const long count = std::strtol(lines[at + 25].substr(lines[at + 25].find(':') + 1).c_str(), nullptr, 10);
    // Five samples a line, separated by commas.
    for (long read = 0, line = static_cast<long>(at) + 30; read < count; ++line) {
      const char* p = lines[static_cast<std::size_t>(line)].c_str();
      for (int i = 0; i < 5 && read < count; ++i, ++read) {
        char* end = nullptr;
        sets.back().samples.push_back(std::strtod(p, &end));
        p = *end == ',' ? end + 1 : end;
      }
    }
  }
  return sets;
}

// Converts the export in a fresh folder, as the filter program's folder.
void convert(const testing::TempFolder& folder, const std::string& text) {
  folder.write("site.txt", text);
  DiskFileSystem disk;
  testing::ScriptedConsole console;
  convert_export(console, disk, {.folder = folder.path(""), .base = "site"});
}

// Checks what the reader reads from one data file against what the set was given.
void check_data_file(const testing::TempFolder& folder, const std::string& name, const GivenSet& given) {
  SCOPED_TRACE(name);
  const Reader reader = run_reader(folder.path(""), "data", name);
  ASSERT_EQ(reader.status, 0) << reader.output;
  std::istringstream out(reader.output);
  std::string line;
  std::getline(out, line);
  const std::string written = folder.read(name);
  EXPECT_EQ(line, "title " + written.substr(0, written.find_first_of("\r\n")));
  std::string word;
  long count = 0;
  std::string form;
  double interval = 0, minute = 0, second = 0;
  out >> word >> count >> word >> form >> word >> interval >> word >> minute >> word >> second;
  EXPECT_EQ(count, static_cast<long>(given.samples.size()));
  EXPECT_EQ(form, "(f10.0)");
  // The interval is exact to half a unit of its last written digit.
  const std::string line_2 = written.substr(written.find('\n') + 1, 60);
  const std::string interval_text = line_2.substr(30, 10);
  const std::size_t point = interval_text.find('.');
  const int decimals = point == std::string::npos ? 0 : static_cast<int>(interval_text.find_last_not_of(' ') - point);
  EXPECT_NEAR(interval, 1 / given.rate, 0.5 * std::pow(10.0, -decimals)) << line_2;
  EXPECT_EQ(minute, given.minute) << line_2;
  EXPECT_DOUBLE_EQ(second, given.second) << line_2;
  std::vector<double> samples;
  for (double sample; out >> sample;) samples.push_back(sample);
  std::vector<double> rounded;
  for (const double sample : given.samples) rounded.push_back(round_half_away(sample));
  EXPECT_EQ(samples, rounded);

  // The same file with CR LF line ends, as the Windows build writes it, reads the same.
  folder.write("crlf." + name, with_crlf(written));
  const Reader crlf = run_reader(folder.path(""), "data", "crlf." + name);
  EXPECT_EQ(crlf.output, reader.output);
}

const std::vector<TestBlock> midnight_blocks{
    {.key = "HHZ", .samples = testing::ramp(10, -5), .start = "2026-12-21_23:59:59.950"},
    {.key = "HHN", .samples = testing::ramp(10, 100), .start = "2026-12-21_23:59:59.960"},
    {.key = "HHE", .samples = testing::ramp(5, 7), .start = "2026-12-22_00:00:00.000"},
};

std::string example_text() { return testing::file_bytes(CHANSPLIT_SOURCE_DIR "/examples/site.txt"); }

TEST(FortranReader, ReadsWhatChansplitWasGiven) {
  const std::vector<std::pair<double, double>> example_starts{{623, 45.25}, {623, 45.26}, {623, 45.24}};
  const std::vector<TestBlock> rates{
      {.key = "F12", .samples = testing::ramp(25), .rate = "120"},
      {.key = "F03", .samples = {1, 2, 3}, .rate = "3"},
      {.key = "F01", .samples = {4, 5, 6}, .rate = "0.1"},
  };
  const std::vector<TestBlock> values{
      {.key = "VAL", .samples = {-56.6, 0.5, -0.4, -1, -99999999, 999999999, -12345678.5, 123456789.4}},
  };
  const std::vector<TestBlock> first_minute{{.key = "LAT", .samples = {1, 2}, .start = "23:59:00"}};

  const struct {
    const char* name;
    std::string text;
    std::vector<GivenSet> sets;
  } cases[] = {
      {"the example", example_text(), given_sets(example_text(), example_starts)},
      {"the example with CR LF line ends", with_crlf(example_text()), given_sets(example_text(), example_starts)},
      {"rates of 120, 3 and 0.1", export_text(rates), given_sets(rates, {{623, 45.25}, {623, 45.25}, {623, 45.25}})},
      {"negative samples and samples of nine positions", export_text(values), given_sets(values, {{623, 45.25}})},
      {"a start at minute 1439", export_text(first_minute), given_sets(first_minute, {{1439, 0}})},
      {"a set across midnight and one on the next day", export_text(midnight_blocks),
       given_sets(midnight_blocks, {{1439, 59.95}, {1439, 59.96}, {1440, 0}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempFolder folder;
    convert(folder, c.text);
    for (const GivenSet& set : c.sets) check_data_file(folder, "site." + set.key, set);
  }
}

// Six hours at 100 Hz in blocks of 90,000, more than a set once could hold:
// its count, interval and start as read from line 2, and its first and last
// samples, every sample read with line 2's format.
TEST(FortranReader, ReadsTheEndsOfASetOfAnyLength) {
  std::vector<TestBlock> six_hours;
  for (int i = 0; i < 24; ++i) six_hours.push_back({.key = "LNG", .samples = testing::ramp(90'000, -7.0 + 90'000 * i)});
  testing::TempFolder folder;
  convert(folder, export_text(six_hours));
  const Reader reader = run_reader(folder.path(""), "ends", "site.LNG");
  ASSERT_EQ(reader.status, 0) << reader.output;
  EXPECT_EQ(reader.output,
            "count 2160000\n"
            "interval   1.00000000000000002E-002\n"
            "minute   6.23000000000000000E+002\n"
            "second   4.52500000000000000E+001\n"
            "first  -7.00000000000000000E+000\n"
            "last   2.15999200000000000E+006\n");
}

// Each fil line's data file, cut by the twi window with its own start and
// interval, keeps at least one sample.
TEST(FortranReader, TheWindowCutsEveryDataFile) {
  const struct {
    const char* name;
    std::string text;
    std::string cuts;
  } cases[] = {
      {"the example", example_text(), "inside site.HHZ 2 19 20\ninside site.HHN 1 18 20\ninside site.HHE 3 20 20\n"},
      {"across midnight", export_text(midnight_blocks),
       "inside site.HHZ 6 10 10\ninside site.HHN 5 9 10\ninside site.HHE 1 5 5\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempFolder folder;
    convert(folder, c.text);
    const Reader reader = run_reader(folder.path(""), "window", "site.par");
    EXPECT_EQ(reader.status, 0);
    EXPECT_EQ(reader.output, c.cuts);
  }
}

}  // namespace
}  // namespace chansplit
