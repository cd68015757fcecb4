// libFuzzer target: converts an arbitrary byte string as the export, in memory,
// through the same run the program uses, and checks what must hold after any
// run. A broken invariant aborts, so the fuzzer keeps the input.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "call/dialogue.hpp"
#include "conversion/run_conversion.hpp"
#include "io/files.hpp"
#include "io/text.hpp"
#include "support/memory_files.hpp"

namespace {

using chansplit::testing::MemoryFileSystem;
using chansplit::testing::ScriptedConsole;

[[noreturn]] void broken(const char* what, std::string_view detail) {
  std::fprintf(stderr, "invariant broken: %s: %.*s\n", what, static_cast<int>(detail.size()), detail.data());
  std::abort();
}

// Every line written ends in the platform's line end (CR LF on Windows).
std::string_view line_at(std::string_view text, std::size_t& at) {
  const std::size_t end = text.find(chansplit::line_end, at);
  if (end == std::string_view::npos) broken("a line without its line end", text.substr(at));
  const std::string_view line = text.substr(at, end - at);
  at = end + chansplit::line_end.size();
  return line;
}

// Without the picture, BASE.svg is a name like any other: a set keyed SVG
// is written there.
bool is_data_file(const std::string& name, bool plot) {
  return name != "site.txt" && name != "site.par" && name != "site.plp" && (name != "site.svg" || !plot);
}

void check_data_file(const std::string& name, std::string_view text) {
  std::size_t at = 0;
  line_at(text, at);
  const std::string_view description = line_at(text, at);
  if (description.size() != 60) broken("line 2 is not 60 characters", name);
  const long long declared = std::strtoll(std::string(description.substr(0, 10)).c_str(), nullptr, 10);
  long long samples = 0;
  while (at < text.size()) {
    const std::string_view line = line_at(text, at);
    if (line.size() != 10 || line.back() != '.') broken("a sample line is not ten characters ending in a point", name);
    ++samples;
  }
  if (samples != declared) broken("the sample count differs from the sample lines", name);
}

// The picture is 7-bit text whatever the export holds (its lines end as the
// platform's do), and every "&" in it begins one of XML's references, so no
// station text can break the file.
void check_picture(std::string_view svg) {
  if (svg.rfind("<?xml", 0) != 0) broken("the picture is no XML file", svg.substr(0, 40));
  for (std::size_t i = 0; i < svg.size(); ++i) {
    const auto byte = static_cast<unsigned char>(svg[i]);
    if ((byte < 0x20 && byte != '\n' && byte != '\r') || byte >= 0x7f)
      broken("a byte XML text cannot hold", svg.substr(i, 20));
    if (byte != '&') continue;
    const std::string_view rest = svg.substr(i + 1, 8);
    if (rest.rfind("#", 0) != 0 && rest.rfind("amp;", 0) != 0 && rest.rfind("lt;", 0) != 0 &&
        rest.rfind("gt;", 0) != 0 && rest.rfind("quot;", 0) != 0 && rest.rfind("apos;", 0) != 0)
      broken("a bare & in the picture", svg.substr(i, 20));
  }
  if (svg.find("<script") != std::string_view::npos) broken("a script in the picture", "");
}

}  // namespace

// The export converted in pieces of two lines on two threads gives what it
// gives in order on one: the same files, messages and status.
void check_pieces(std::string_view input, bool plot) {
  int status[2] = {};
  MemoryFileSystem fs[2];
  ScriptedConsole console[2];
  for (const int pieces : {0, 1}) {
    fs[pieces].files["site.txt"].assign(input);
    status[pieces] = chansplit::convert_export(console[pieces], fs[pieces],
                                               {.folder = "",
                                                .base = "site",
                                                .plot = plot,
                                                .piece_helpers = pieces ? 2u : 0u,
                                                .piece_lines = 2,
                                                .pieces_always = pieces == 1});
  }
  if (status[0] != status[1]) broken("a status in pieces other than in order", std::to_string(status[1]));
  if (console[0].errors != console[1].errors) broken("messages in pieces other than in order", console[1].errors);
  if (console[0].transcript != console[1].transcript) broken("a transcript in pieces other than in order", "");
  if (fs[0].files != fs[1].files) broken("files in pieces other than in order", "");
  if (fs[1].open_outputs != 0) broken("an output file left open by pieces", "");
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  check_pieces(std::string_view(reinterpret_cast<const char*>(data), size), size % 2 == 1);
  MemoryFileSystem fs;
  fs.files["site.txt"].assign(reinterpret_cast<const char*>(data), size);
  ScriptedConsole console({"site", ""});
  // Inputs of odd length also draw the picture, as --plot does; the others
  // go through the dialogue.
  const bool plot = size % 2 == 1;
  const int status = plot ? chansplit::convert_export(console, fs, {.folder = "", .base = "site", .plot = true})
                          : chansplit::run_dialogue(console, fs);

  if (status != 0 && status != 1) broken("exit status", std::to_string(status));
  if (fs.open_outputs != 0) broken("an output file was left open", "");
  if (status == 0 && !console.errors.empty()) broken("success with an error message", console.errors);
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (fs.files.at("site.txt") != input) broken("the export was replaced", "site.txt");
  // An input without a block header is no export: it leaves no file at all,
  // and neither does one whose headers all stand after a line too long to read.
  if (input.find("StnLocChn:") == std::string_view::npos && (!fs.created.empty() || status != 1))
    broken("an input without a block header left a file or succeeded", fs.created.empty() ? "" : fs.created[0]);
  // An export that writes no set builds no parameter file: nothing is left
  // of it but, with the picture, the picture listing the sets refused.
  if (fs.files.count("site.par") == 0) {
    if (status != 1) broken("success without a control file", "site.par");
    for (const auto& [name, content] : fs.files)
      if (name != "site.txt" && !(plot && name == "site.svg")) broken("files without a control file", name);
    if (fs.files.count("site.svg")) check_picture(fs.files.at("site.svg"));
    return 0;
  }
  int control_files = 0;
  int plot_lists = 0;
  for (const std::string& name : fs.created) {
    // Only the run's own names: the base name, a point and a key fit for a file name.
    if (name.rfind("site.", 0) != 0 || name.size() == 5 || name.find_first_of("/\\:*?\"<>|", 5) != std::string::npos)
      broken("a file outside the run's own names", name);
    for (const char c : name)
      if (static_cast<unsigned char>(c) < 0x20) broken("a control character in a file name", name);
    // The export is never written; the parameter files only as themselves,
    // and no data file takes their names in any case.
    // Windows, and the FAT and exFAT cards recorders write, ignore ASCII case.
    const std::string folded = chansplit::ascii_lower(name);
    if (folded == "site.txt") broken("the export was written", name);
    if (folded == "site.par" && (name != "site.par" || ++control_files > 1)) broken("a second control file", name);
    if (folded == "site.plp" && (name != "site.plp" || ++plot_lists > 1)) broken("a second plot list", name);
    if (folded == "site.svg" && plot && name != "site.svg") broken("a data file named like the picture", name);
  }
  for (const auto& [name, content] : fs.files)
    if (is_data_file(name, plot)) check_data_file(name, content);
  if (plot != (fs.files.count("site.svg") == 1 && fs.files.at("site.svg").rfind("<?xml", 0) == 0))
    broken("the picture is missing, or there without being asked for", "site.svg");
  if (plot) check_picture(fs.files.at("site.svg"));

  // Every fil line names a data file that was written; the plot list counts its names.
  const std::string& control = fs.files.at("site.par");
  std::size_t at = 0;
  long long fil_lines = 0;
  while (at < control.size()) {
    const std::string_view line = line_at(control, at);
    if (line.rfind("fil  ", 0) != 0) continue;
    ++fil_lines;
    const std::string data_file(line.substr(5, line.find(' ', 5) - 5));
    if (!fs.files.count(data_file)) broken("a fil line names a file that was not written", line);
  }
  const std::string& plot_list = fs.files.at("site.plp");
  at = 0;
  const std::string_view first = line_at(plot_list, at);
  const long long count = std::strtoll(std::string(first.substr(2)).c_str(), nullptr, 10);
  long long names = 0;
  while (at < plot_list.size()) {
    line_at(plot_list, at);
    ++names;
  }
  if (count != names || names != fil_lines) broken("the plot list's count differs from its names", first);
  return 0;
}
