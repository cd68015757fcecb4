// The JSON report: read back with the library that writes it and compared
// with the files the same call wrote.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "call/command_line.hpp"
#include "call/json_report.hpp"
#include "conversion/record_json.hpp"
#include "io/text.hpp"
#include "support/export_builder.hpp"
#include "support/run_harness.hpp"
#include "support/temp_folder.hpp"

namespace chansplit {
namespace {

using Json = nlohmann::json;
using Strings = std::vector<std::string>;
using testing::export_text;

using testing::Call;

Call call(const Strings& arguments) { return testing::call_on_disk(arguments); }

// Gives the lines without their endings. A carriage return before the newline is dropped too, so
// files with either line ending compare alike. A final newline adds no empty line at the end,
// which the count of sample lines below relies on.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// Splits at white space and converts word by word. std::stod throws on a word that does not begin
// as a number, so a caller has to cut letters away first. An empty text gives an empty vector.
std::vector<double> numbers_in(const std::string& text) {
  std::vector<double> numbers;
  std::istringstream in(text);
  for (std::string word; in >> word;) numbers.push_back(std::stod(word));
  return numbers;
}

// A clean export, one with a damaged sample line, one with a set refused
// for its rate, all in one folder.
void three_exports(const testing::TempFolder& folder) {
  // The sample counts 3 + 2 here, 3 in the damaged export and 2 in the set that is kept of the
  // refused one are what the totals 5, 3, 2 and 10 in the first test come from. Changing a sample
  // list here means changing those as well.
  folder.write("clean.txt", export_text({{.key = "HHZ", .samples = {1, 2, 3}}, {.key = "HHN", .samples = {4, 5}}}));
  folder.write("damaged.txt", export_text({{.key = "HHZ", .samples = {1, 2, 3}, .sample_lines = {"  1,  x,  3,"}}}));
  folder.write("refused.txt", export_text({{.key = "BAD", .samples = {1}, .rate = "0", .date = ""},
                                           {.key = "HHZ", .samples = {1, 2}, .start = "10:23:50.000"}}));
}

// Every set said to be written is in its data file as the report gives it;
// every other is in no file; the window is the control file's.
void expect_report_matches_files(const Json& entry) {
  // Works for an export that wrote at least its control file and plot list: their names are
  // converted to strings below, and the JSON library throws where such a value is null.
  for (const Json& set : entry["sets"]) {
    SCOPED_TRACE(set.dump());
    const std::string data_file = set["data_file"];
    // The check runs in both directions, so a refused set that still left a data file fails as
    // well. A failed ASSERT leaves only this helper, and the calling test goes on with its next
    // export.
    ASSERT_EQ(set["written"].get<bool>(), std::filesystem::exists(data_file));
    if (!set["written"].get<bool>()) continue;
    EXPECT_TRUE(set["refusal"].is_null());
    const std::vector<std::string> lines = lines_of(testing::file_bytes(data_file));
    // The first two lines are the heading, station and description, so a written file has at least
    // these before its samples.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_NE(lines[0].find(set["station"].get<std::string>()), std::string::npos);
    // Characters 10 to 29 are left out, so that numbers_in does not meet what stands there. The
    // blank put between the two pieces keeps the first number from running into the one that
    // starts at 30. What remains is read in order as count, sample interval, start minutes and
    // start seconds.
    const std::vector<double> description = numbers_in(lines[1].substr(0, 10) + " " + lines[1].substr(30));
    EXPECT_EQ(description[0], set["samples"].get<double>());
    // One sample stands on each line after the heading, so 3 samples make a file of 5 lines.
    EXPECT_EQ(lines.size() - 2, set["samples"].get<std::size_t>());
    // The file holds the interval and the report the rate: 100 Hz in the report is 0.01 s in the
    // file. The quotient may differ in its last bits, hence the comparison with a tolerance.
    EXPECT_DOUBLE_EQ(description[1], 1 / set["rate"].get<double>());
    EXPECT_EQ(description[2], set["start_minutes"].get<double>());
    EXPECT_DOUBLE_EQ(description[3], set["start_seconds"].get<double>());
  }
  const std::vector<std::string> control = lines_of(testing::file_bytes(entry["control_file"]));
  // rfind with position 0 can match only at the start of the line, so a line that has the word
  // further along is passed over.
  const std::string twi = *std::find_if(control.begin(), control.end(), [](auto& l) { return l.rfind("twi", 0) == 0; });
  const std::vector<double> window = numbers_in(twi.substr(3));
  const Json& reported = entry["window"];
  // Comparing whole vectors also compares their lengths, so a number too many or too few on the
  // control line fails as well as a wrong one.
  EXPECT_EQ(window, (std::vector<double>{reported["start_minutes"], reported["start_seconds"], reported["end_minutes"],
                                         reported["end_seconds"]}));
  EXPECT_TRUE(std::filesystem::exists(entry["plot_list"].get<std::string>()));
}

// Runs the three exports in one call, checks each entry against the files on disk, and then looks
// at single fields of the clean, the damaged and the refused export. The entries are picked by
// index, so they must come in the order of the arguments even with two jobs.
TEST(Report, GivesEveryExportAsItsFilesHoldIt) {
  testing::TempFolder folder;
  three_exports(folder);
  const std::string report = folder.path("report.json");
  const Call run = call({"-j", "2", "--report", report, folder.path("clean.txt"), folder.path("damaged.txt"),
                         folder.path("refused.txt")});
  // The call ends with 1 because two of its exports have warnings, while the clean one keeps
  // status 0 in its own entry.
  EXPECT_EQ(run.status, 1);
  const Json json = Json::parse(folder.read("report.json"));
  EXPECT_EQ(json["chansplit"], CHANSPLIT_VERSION);
  // Problems of one export are listed in that export's entry only; this outer list is for messages
  // about the call as a whole.
  EXPECT_EQ(json["problems"], Json::array());
  ASSERT_EQ(json["exports"].size(), 3u);
  for (const Json& entry : json["exports"]) expect_report_matches_files(entry);

  const Json& clean = json["exports"][0];
  EXPECT_EQ(clean["export"], folder.path("clean.txt"));
  EXPECT_EQ(clean["status"], 0);
  EXPECT_EQ(clean["outcome"], "converted");
  EXPECT_EQ(clean["problems"], Json::array());
  // No --plot was given, so there is no picture to name, and the field is null rather than left
  // out.
  EXPECT_TRUE(clean["picture"].is_null());
  ASSERT_EQ(clean["sets"].size(), 2u);
  const Json& first = clean["sets"][0];
  EXPECT_EQ(first["key"], "HHZ");
  EXPECT_EQ(first["station"], "STN01  00  HHZ");
  EXPECT_EQ(first["start"], "2026-12-21T10:23:45.250");
  // The end is the time of the last sample, not the end of its interval: three samples at 100 Hz
  // starting at 45.250 end two steps later, at 45.270.
  EXPECT_EQ(first["end"], "2026-12-21T10:23:45.270");
  EXPECT_EQ(first["first_line"], 1);
  EXPECT_EQ(first["blocks"], 1);
  EXPECT_EQ(clean["window"]["empty"], false);

  // Each message on the error stream is one problem of its export.
  const Json& damaged = json["exports"][1];
  EXPECT_EQ(damaged["outcome"], "converted with warnings");
  ASSERT_EQ(damaged["problems"].size(), 1u);
  const Json& problem = damaged["problems"][0];
  EXPECT_EQ(problem["kind"], "sample-line");
  EXPECT_EQ(problem["set"], "HHZ");
  EXPECT_EQ(problem["line"], 31);
  EXPECT_EQ(problem["lines"], Json::array({31}));
  // The newline added to the message shows that it stands at the end of its line on the error
  // stream and was not cut short in the report.
  EXPECT_NE(run.err.find(problem["message"].get<std::string>() + "\n"), std::string::npos);

  // A refused set holds what was read, null where nothing could be.
  const Json& refused = json["exports"][2];
  // One refused set does not make the export fail, since HHZ beside it was still written.
  EXPECT_EQ(refused["outcome"], "converted with warnings");
  const Json& bad = refused["sets"][0];
  EXPECT_EQ(bad["key"], "BAD");
  EXPECT_EQ(bad["written"], false);
  EXPECT_EQ(bad["refusal"], "no positive sampling rate");
  // The export does give a rate, 0, but one that cannot be used is reported as null.
  EXPECT_TRUE(bad["rate"].is_null());
  EXPECT_TRUE(bad["start"].is_null());  // its time lines have no date
  EXPECT_TRUE(bad["start_minutes"].is_null());
  // This counts the samples read, though none were written; the totals below leave this one out
  // and give 2 for the export.
  EXPECT_EQ(bad["samples"], 1);
  EXPECT_EQ(refused["problems"][0]["kind"], "refusal");
  EXPECT_EQ(refused["problems"][0]["line"], 17);

  // Each export's totals, and the call's after its exports.
  const auto totals = [](long long written, long long refused, long long samples, const Json& problems) {
    // Builds the whole object, so the comparisons below also fail on a key too many or one
    // missing. An export without problems must have an empty object here, not null, and the order
    // of the keys does not matter.
    return Json{
        {"sets_written", written}, {"sets_refused", refused}, {"samples_written", samples}, {"problems", problems}};
  };
  EXPECT_EQ(clean["totals"], totals(2, 0, 5, Json::object()));
  // The unreadable value costs a warning but not its sample: all 3 are still counted as written.
  EXPECT_EQ(damaged["totals"], totals(1, 0, 3, {{"sample-line", 1}}));
  EXPECT_EQ(refused["totals"], totals(1, 1, 2, {{"refusal", 1}}));
  // The sums over the three exports: 2 + 1 + 1 sets written, 1 refused, 5 + 3 + 2 samples, and the
  // problem counts merged by kind.
  EXPECT_EQ(json["totals"], totals(4, 1, 10, {{"refusal", 1}, {"sample-line", 1}}));
  EXPECT_EQ(json.size(), 4u);  // chansplit, problems, exports, totals
}

// A continuity problem gives its change as numbers and its clock time as the
// message names it; one export holds one of each kind, a set each.
TEST(Report, AContinuityProblemCarriesItsChange) {
  testing::TempFolder folder;
  // At 100 Hz, 12 samples from 45.250 lead to a next one at 45.370. HHZ goes on at 57.710, a gap
  // of 12.34 s; HHN at 45.300, an overlap of 0.07 s. HHE changes its rate, and its late start is
  // not reported as a gap besides. BHZ has 3 samples, 0.02 s from first to last, but an end time
  // 600 s after its start.
  folder.write("site.txt", export_text({
                               {.key = "HHZ", .samples = testing::ramp(12)},
                               {.key = "HHZ", .samples = testing::ramp(8), .start = "10:23:57.710"},
                               {.key = "HHN", .samples = testing::ramp(12), .date = ""},
                               {.key = "HHN", .samples = testing::ramp(8), .start = "10:23:45.300", .date = ""},
                               {.key = "HHE", .samples = testing::ramp(12)},
                               {.key = "HHE", .samples = testing::ramp(8), .rate = "50", .start = "10:30:00"},
                               {.key = "BHZ", .samples = testing::ramp(3), .end = "10:33:45.250"},
                           }));
  const Call run = call({"--report", "-", folder.path("site.txt")});
  EXPECT_EQ(run.status, 1);
  const Json json = Json::parse(run.out);
  const Json& problems = json["exports"][0]["problems"];
  // Has to stop the test on a mismatch, because the loop below uses the same index for the four
  // expected objects.
  ASSERT_EQ(problems.size(), 4u) << problems.dump();
  // In the order of the sets in the export. HHN has no date, so its time is given alone.
  const Json expected[] = {
      {{"set", "HHZ"}, {"change", "gap"}, {"seconds", 12.34}, {"at", "2026-12-21 10:23:57.710"}},
      {{"set", "HHN"}, {"change", "overlap"}, {"seconds", 0.07}, {"at", "10:23:45.300"}},
      {{"set", "HHE"}, {"change", "rate"}, {"from_hz", 100.0}, {"to_hz", 50.0}, {"at", "2026-12-21 10:30:00"}},
      {{"set", "BHZ"},
       {"change", "span"},
       {"seconds", 600.0},
       {"expected_seconds", 0.02},
       {"at", "2026-12-21 10:23:45.250"}},
  };
  for (std::size_t i = 0; i < problems.size(); ++i) {
    SCOPED_TRACE(problems[i].dump());
    EXPECT_EQ(problems[i]["kind"], "continuity");
    // The numbers are compared exactly, so the report has to give 12.34 itself and not a neighbour
    // left over from subtracting two times.
    for (const auto& [key, value] : expected[i].items()) EXPECT_EQ(problems[i][key], value) << key;
    // Only the fields of its own change, besides those of every problem.
    EXPECT_EQ(problems[i].size(), 5 + expected[i].size());  // file, line, lines, kind, message
    const std::string message = problems[i]["message"];
    // The span problem, the last one, is left out: only the first three messages are required to
    // name their time in this form.
    if (i < 3) EXPECT_NE(message.find(" at " + problems[i]["at"].get<std::string>() + ";"), std::string::npos);
    EXPECT_NE(run.err.find(message + "\n"), std::string::npos);
  }
  // The four changes share one kind, so the totals count them together.
  EXPECT_EQ(json["exports"][0]["totals"]["problems"], Json({{"continuity", 4}}));
}

// The same export is converted twice and both reports must be equal, so nothing in a report may
// depend on where it is written or on files left by an earlier run. Parsing the whole of standard
// output also shows that no transcript line is mixed in, as the parser throws on text around the
// value.
TEST(Report, OnStandardOutputItTakesThePlaceOfTheTranscript) {
  testing::TempFolder folder;
  three_exports(folder);
  const Call to_file = call({"--report", folder.path("report.json"), folder.path("clean.txt")});
  const Call to_output = call({"--report", "-", folder.path("clean.txt")});
  EXPECT_EQ(to_output.status, 0);
  EXPECT_EQ(to_output.err, "");
  EXPECT_EQ(Json::parse(to_output.out), Json::parse(folder.read("report.json")));
  EXPECT_NE(to_file.out.find("data were written"), std::string::npos);
}

// A check writes its report, which gives what the conversion then does.
TEST(Report, OfACheckIsTheConversionsReport) {
  testing::TempFolder folder;
  three_exports(folder);
  const Strings exports{folder.path("damaged.txt"), folder.path("refused.txt")};
  Strings check{"--check", "--report", folder.path("check.json")};
  check.insert(check.end(), exports.begin(), exports.end());
  EXPECT_EQ(call(check).status, 1);
  // Has to be looked at before the real call below, which makes this very file.
  EXPECT_FALSE(std::filesystem::exists(folder.path("damaged.HHZ")));
  Strings real{"--report", folder.path("real.json")};
  real.insert(real.end(), exports.begin(), exports.end());
  EXPECT_EQ(call(real).status, 1);
  // Equal as a whole, so the check's report already marks as written the sets that the conversion
  // will write.
  EXPECT_EQ(Json::parse(folder.read("check.json")), Json::parse(folder.read("real.json")));
}

// An export that writes no set after a good run: its control file and plot
// list would name none of the earlier data files, so they are not built and
// the earlier ones stay, as the check, the report and the picture say.
TEST(Report, ARunThatWritesNoSetKeepsTheEarlierParameterFiles) {
  testing::TempFolder folder;
  folder.write("site.txt", export_text({{.key = "HHZ", .samples = {1, 2, 3}}}));
  // The good run makes the control file and plot list whose contents are kept for comparison; the
  // export is then replaced by one whose only set has rate 0.
  ASSERT_EQ(call({folder.path("site.txt")}).status, 0);
  const std::string control = folder.read("site.par"), plot_list = folder.read("site.plp");
  folder.write("site.txt", export_text({{.key = "HHZ", .samples = {1}, .rate = "0"}}));
  // Indexed by `check`: said[1] is the check, said[0] the real run.
  Call said[2];
  // The check goes first, so it meets the folder as the good run left it, without a picture.
  for (const bool check : {true, false}) {
    Strings arguments{"--plot", "--report", folder.path(check ? "check.json" : "real.json"), folder.path("site.txt")};
    if (check) arguments.insert(arguments.begin(), "--check");
    said[check] = call(arguments);
    EXPECT_EQ(said[check].status, 1);
    // The whole error stream is compared, so there are just these two messages, the refusal before
    // its consequence, and the check words them as the real run does.
    EXPECT_EQ(said[check].err, folder.path("site.txt") +
                                   " line 17: the rate line gives no positive sampling rate; "
                                   "set HHZ is not written\n" +
                                   folder.path("site.txt") +
                                   ": no set was written, so its control file and plot list are not built\n");
    EXPECT_EQ(said[check].out.find("Parameter file"), std::string::npos) << said[check].out;
    EXPECT_EQ(folder.read("site.par"), control);
    EXPECT_EQ(folder.read("site.plp"), plot_list);
  }
  EXPECT_EQ(said[1].err, said[0].err);
  EXPECT_NE(said[1].out.find("Quick look would be drawn:    "), std::string::npos);
  // Read after the loop, when the real run has drawn it: the picture is made even with no set
  // written, and gives the reason in place of a trace.
  EXPECT_NE(folder.read("site.svg").find("site.HHZ: no positive sampling rate"), std::string::npos);
  const Json report = Json::parse(folder.read("real.json"));
  EXPECT_EQ(Json::parse(folder.read("check.json")), report);
  const Json& entry = report["exports"][0];
  EXPECT_EQ(entry["outcome"], "not converted");
  // Null although the earlier file is still on disk: the report names what this call built, not
  // what happens to be there.
  EXPECT_TRUE(entry["control_file"].is_null());
  EXPECT_TRUE(entry["plot_list"].is_null());
  EXPECT_EQ(entry["picture"], folder.path("site.svg"));
  EXPECT_EQ(entry["problems"][1]["kind"], "no-set");
}

// With one output folder, a/site.txt and b/site.txt would both write out/site files, so the second
// is refused. The argument a/site stands for a/site.txt and is therefore a duplicate, and the
// folder `empty` holds no export.
TEST(Report, MessagesAboutTheCallComeFirst) {
  testing::TempFolder folder;
  std::filesystem::create_directories(folder.path("empty"));
  std::filesystem::create_directories(folder.path("a"));
  std::filesystem::create_directories(folder.path("b"));
  folder.write("a/site.txt", export_text({{.key = "HHZ", .samples = {1}}}));
  folder.write("b/site.txt", export_text({{.key = "HHZ", .samples = {2}}}));
  const Call run = call({"--report", "-", "-o", folder.path("out"), folder.path("empty"), folder.path("a/site.txt"),
                         folder.path("b/site.txt"), folder.path("a/site")});
  EXPECT_EQ(run.status, 1);
  const Json json = Json::parse(run.out);
  ASSERT_EQ(json["problems"].size(), 3u) << json["problems"].dump();
  // Not the order of the arguments, where the empty folder stands first and the duplicate last.
  EXPECT_EQ(json["problems"][0]["kind"], "duplicate");
  EXPECT_EQ(json["problems"][1]["kind"], "empty-folder");
  EXPECT_EQ(json["problems"][2]["kind"], "collision");
  // A collision concerns a whole export, so it has no line to point to, and the field is null.
  EXPECT_TRUE(json["problems"][2]["line"].is_null());
  for (const Json& problem : json["problems"])
    EXPECT_NE(run.err.find(problem["message"].get<std::string>() + "\n"), std::string::npos) << problem.dump();
  // Neither the duplicate nor the empty folder gets an entry; the refused export does.
  ASSERT_EQ(json["exports"].size(), 2u);
  EXPECT_EQ(json["exports"][1]["outcome"], "not converted");
  // The refused export's own record says why as well.
  EXPECT_EQ(json["exports"][1]["problems"], Json::array({json["problems"][2]}));

  // The collision is listed twice, for the call and in its export's entry, but counted once.
  EXPECT_EQ(json["totals"]["problems"], Json({{"duplicate", 1}, {"empty-folder", 1}, {"collision", 1}}));

  // An export given twice is listed, but converted once, and well.
  const Call twice = call({"--report", "-", folder.path("a/site.txt"), folder.path("a/site")});
  // A duplicate by itself is reported without raising the exit status, unlike the call above,
  // which refused an export.
  EXPECT_EQ(twice.status, 0) << twice.err;
  EXPECT_EQ(Json::parse(twice.out)["problems"][0]["kind"], "duplicate");
}

// A name is refused if it is the export or could be one of its outputs, even when this call would
// not make that output: clean.svg is refused without --plot, and clean.hhz although the set is
// called HHZ.
TEST(Report, AFileThatIsAnExportOrAnOutputIsAUsageError) {
  testing::TempFolder folder;
  three_exports(folder);
  const std::string clean = folder.path("clean.txt");
  const struct {
    std::string report;
    std::string output_folder;
  } cases[] = {{"clean.txt", ""}, {"clean.par", ""}, {"clean.HHZ", ""},
               {"clean.hhz", ""}, {"clean.svg", ""}, {"out/clean.plp", "out"}};
  for (const auto& [name, output_folder] : cases) {
    SCOPED_TRACE(name);
    const std::string report = folder.path(name);
    // Taken anew for each case just before the call, so the comparison afterwards shows that a
    // refused call made no file and, in the last case, no output folder.
    const Strings names = folder.names();
    Strings arguments{"--report", report, clean};
    if (!output_folder.empty()) arguments.insert(arguments.begin(), {"-o", folder.path(output_folder)});
    const Call run = call(arguments);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("the report " + report), std::string::npos) << run.err;
    EXPECT_EQ(folder.names(), names);
    // The export itself still begins as it did, which matters most in the first case, where the
    // report would have replaced it.
    EXPECT_EQ(folder.read("clean.txt").substr(0, 10), "StnLocChn:");
  }
  // The same stem with an ending that no output uses is accepted.
  EXPECT_EQ(call({"--report", folder.path("clean.json"), clean}).status, 0);
#ifndef _WIN32
  // A folder that tells case apart never gets CLEAN.HHZ from clean.txt.
  EXPECT_EQ(call({"--report", folder.path("CLEAN.HHZ"), clean}).status, 0);
  // The file holds the report's opening and not a data file's heading, so the two names did not
  // meet on disk.
  EXPECT_EQ(folder.read("CLEAN.HHZ").substr(0, 14), "{\"chansplit\": ");
#endif
}

// The text before the time does not matter, the underscore becomes a T, and blanks or a carriage
// return at the end are dropped. A missing date, a missing time or a month 13 gives no value at
// all rather than a partial one.
TEST(ReportText, TimesAsTheLinesGiveThem) {
  const struct {
    std::string line;
    std::optional<std::string> time;
  } cases[] = {
      {"Start Time: 2026-12-21_10:23:45.250", "2026-12-21T10:23:45.250"},
      {"End Time: 2026-12-21_10:23:45.250 \r", "2026-12-21T10:23:45.250"},
      {"Start Time: _10:23:45.250", std::nullopt},
      {"Start Time: 2026-13-21_10:23:45.250", std::nullopt},
      {"Start Time: 2026-12-21_", std::nullopt},
      {"Start Time: 2026-12-21", std::nullopt},
  };
  for (const auto& [line, time] : cases) EXPECT_EQ(json::iso_time(line), time) << line;
}

#ifndef _WIN32
// A name that is valid UTF-8 is kept as it is, so a script finds the file;
// one in an 8-bit code page is read as Windows-1252.
TEST(Report, APathInUtf8IsThePathItself) {
  testing::TempFolder folder;
  const std::string utf8 = "caf\xc3\xa9", latin1 = "caf\xe9";
  for (const std::string& name : {utf8, latin1}) {
    std::filesystem::create_directories(folder.path(name));
    folder.write(name + "/site.txt", export_text({{.key = "HHZ", .samples = {1, 2}}}));
  }
  // Without -o each export's files go beside it, so the two exports of the same name do not
  // collide.
  const Call run = call({"--report", "-", folder.path(utf8 + "/site.txt"), folder.path(latin1 + "/site.txt")});
  EXPECT_EQ(run.status, 0) << run.err;
  const Json json = Json::parse(run.out);
  const Json& exports = json["exports"];
  ASSERT_EQ(exports.size(), 2u);
  EXPECT_EQ(exports[0]["export"], folder.path(utf8 + "/site.txt"));
  // The path is taken from the report and used unchanged, as a script would do it.
  EXPECT_TRUE(std::filesystem::exists(exports[0]["sets"][0]["data_file"].get<std::string>()));
  EXPECT_EQ(exports[0]["control_file"], folder.path(utf8 + "/site.par"));
  // The 8-bit name reads as the same word, though it is another file.
  EXPECT_EQ(exports[1]["export"], folder.path(utf8 + "/site.txt"));
}

// A message that names a UTF-8 path and quotes an export's Latin-1 byte reads
// right in both parts.
TEST(Report, AMessageOfAUtf8PathAndAnExportsByte) {
  testing::TempFolder folder;
  std::filesystem::create_directories(folder.path("f3/caf\xc3\xa9"));
  folder.write("f3/caf\xc3\xa9/site.txt",
               export_text({{.key = "HHZ", .count = "3", .sample_lines = {"  1, \xe9, 3,"}}}));
  const Call run = call({"--report", "-", folder.path("f3/caf\xc3\xa9/site.txt")});
  EXPECT_EQ(run.status, 1) << run.err;
  const Json json = Json::parse(run.out);
  const Json& problems = json["exports"][0]["problems"];
  ASSERT_EQ(problems.size(), 1u) << run.out;
  const std::string message = problems[0]["message"];
  // Position 0 means the message begins with the path unaltered. Had the whole message been read
  // as Windows-1252 because of the one odd byte, the two bytes of the accented letter would have
  // become two characters and this would fail.
  EXPECT_EQ(message.find(folder.path("f3/caf\xc3\xa9/site.txt line 31: set HHZ: ")), 0u) << message;
  EXPECT_NE(message.find("(`\xc3\xa9`)"), std::string::npos) << message;
}
#endif

// A sequence that is cut off, overlong, a surrogate or out of range is not dropped or replaced:
// its first byte is read alone and reading goes on at the next one. In the last case that gives
// two single characters for the cut sequence and then the whole one after it.
TEST(ReportText, TextIsUtf8SequenceBySequenceElseWindows1252) {
  const struct {
    std::string bytes;
    bool utf8;
    std::string read;  // as the report gives it
  } cases[] = {
      {"plain ASCII", true, "plain ASCII"},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8c\x8b", true,
       "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8c\x8b"},                             // 2, 3, 4 bytes
      {"\xef\xbf\xbf \xf4\x8f\xbf\xbf", true, "\xef\xbf\xbf \xf4\x8f\xbf\xbf"},  // U+FFFF, U+10FFFF
      {"caf\xe9", false, "caf\xc3\xa9"},                                         // Latin-1
      {"\xc3", false, "\xc3\x83"},                                               // cut off
      {"\xe2\x82", false, "\xc3\xa2\xe2\x80\x9a"},
      {"\x80", false, "\xe2\x82\xac"},                                          // a continuation byte alone
      {"\xc0\xaf", false, "\xc3\x80\xc2\xaf"},                                  // an overlong "/"
      {"\xe0\x80\xaf", false, "\xc3\xa0\xe2\x82\xac\xc2\xaf"},                  // overlong in three bytes
      {"\xed\xa0\x80", false, "\xc3\xad\xc2\xa0\xe2\x82\xac"},                  // a surrogate
      {"\xf4\x90\x80\x80", false, "\xc3\xb4\xc2\x90\xe2\x82\xac\xe2\x82\xac"},  // past U+10FFFF
      {"\xf5\x80\x80\x80", false, "\xc3\xb5\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac"},
      {"\xc3\x28", false, "\xc3\x83("},  // a lead byte before ASCII
      // Both in one text: each sequence read as what it is.
      {"f3/caf\xc3\xa9.txt: `\xe9`", false, "f3/caf\xc3\xa9.txt: `\xc3\xa9`"},
      {"\xe9\xc3\xa9\xe9", false, "\xc3\xa9\xc3\xa9\xc3\xa9"},
      {"\xe2\x82\xe2\x82\xac", false, "\xc3\xa2\xe2\x80\x9a\xe2\x82\xac"},  // a cut sequence, then a whole one
  };
  for (const auto& c : cases) {
    // The first function judges the text as a whole, so one bad byte makes it false; the second
    // still keeps the good sequences of that same text.
    EXPECT_EQ(is_utf8(c.bytes), c.utf8) << c.bytes;
    EXPECT_EQ(utf8_or_windows_1252(c.bytes), c.read) << c.bytes;
  }
#ifdef _WIN32
  // Windows gives the program its paths in the ANSI code page, even where
  // their bytes would read as UTF-8.
  if (GetACP() == 1252) {
    EXPECT_EQ(path_to_utf8("caf\xe9"), "caf\xc3\xa9");
    // The opposite of the rule for other text: both bytes of the valid sequence are converted one
    // by one, because the code page and not the look of the bytes decides.
    EXPECT_EQ(path_to_utf8("caf\xc3\xa9"), "caf\xc3\x83\xc2\xa9");
  }
#else
  EXPECT_EQ(path_to_utf8("caf\xc3\xa9"), "caf\xc3\xa9");
#endif
}

TEST(ReportText, EightBitTextIsReadAsWindows1252) {
  EXPECT_EQ(windows_1252_to_utf8("Z\xfcrich \x80 \x96"), "Z\xc3\xbcrich \xe2\x82\xac \xe2\x80\x93");
  // Windows-1252 assigns no character to these five bytes. They keep their number as a code point,
  // 0x81 becoming U+0081, so no byte is lost.
  EXPECT_EQ(windows_1252_to_utf8("\x81\x8d\x8f\x90\x9d"), "\xc2\x81\xc2\x8d\xc2\x8f\xc2\x90\xc2\x9d");
  ExportRecord record;
  record.export_name = "st\x01\xe9.txt";
  // Holds one case per field: a control byte in the key, an unassigned byte in the station, and a
  // rate that JSON has no number for, which comes out as null.
  record.add(SetRecord{.key = "H\x7fZ", .station = "\x9d", .rate = std::numeric_limits<double>::infinity()});
  const std::string json = export_json(record);
  // Control bytes and the undefined ones are written as escapes, as the
  // report is read by eye too; a parser gets the same characters.
  EXPECT_NE(json.find(R"("export":"st\u0001é.txt")"), std::string::npos) << json;
  EXPECT_NE(json.find(R"("key":"H\u007fZ")"), std::string::npos) << json;
  EXPECT_NE(json.find(R"("station":"\u009d")"), std::string::npos) << json;
  // JSON allows this byte unescaped inside a string, so parsing alone would not show it; the raw
  // text has to be searched.
  EXPECT_EQ(json.find('\x7f'), std::string::npos);
  const Json parsed = Json::parse(json);
  EXPECT_EQ(parsed["sets"][0]["key"], "H\x7fZ");
  EXPECT_EQ(parsed["sets"][0]["station"], "\u009d");
  EXPECT_TRUE(parsed["sets"][0]["rate"].is_null());
}

// Being interrupted comes before everything else, even with a set written. Next, an export with no
// set written is not converted, whatever its status, 0 included. Only then does the status tell a
// plain conversion from one with warnings.
TEST(ReportText, OutcomeFromStatusAndSetsWritten) {
  const struct {
    int status;
    bool written;
    bool interrupted;
    std::string_view outcome;
  } cases[] = {
      {0, true, false, "converted"},      {1, true, false, "converted with warnings"},
      {1, false, false, "not converted"}, {0, false, false, "not converted"},
      {1, true, true, "interrupted"},
  };
  for (const auto& c : cases) {
    ExportRecord record;
    record.status = c.status;
    record.interrupted = c.interrupted;
    record.add(SetRecord{.written = c.written});
    EXPECT_EQ(outcome(record), c.outcome) << c.status << c.written;
  }
}

// Adds 3000 messages of 1000 bytes, about 3 MB, and expects the record to keep only the earlier
// ones and count the rest, so a badly damaged export cannot fill the memory or the report.
TEST(ReportText, AnExportsSetsAndProblemsAreBounded) {
  ExportRecord record;
  const std::string message(1000, 'm');
  for (int i = 0; i < 3000; ++i) record.add(Problem{ProblemKind::sample_line, at("a.txt", i), "HHZ", message});
  EXPECT_LT(record.kept_problems(), 1100);
  // Kept and counted problems add up to all that were added, so none disappears unseen.
  EXPECT_EQ(record.kept_problems() + record.more_problems, 3000);
  std::size_t held = 0;  // only the text is held
  // Capacity and not size, as memory set aside but unused counts against the bound too.
  for (const std::string& piece : record.problems_text()) held += piece.capacity();
  EXPECT_LT(held, 2 * ExportRecord::most_bytes);
  const Json parsed = Json::parse(export_json(record));
  EXPECT_EQ(parsed["more_problems"], record.more_problems);
  EXPECT_EQ(parsed["problems"].size(), static_cast<std::size_t>(record.kept_problems()));
  // The last problem kept: with 2000 left out, 1000 are kept and the index is 999. Its message
  // must be whole, so the limit falls between problems and does not cut one.
  EXPECT_EQ(parsed["problems"][2999 - record.more_problems]["message"], message);
}

}  // namespace
}  // namespace chansplit
