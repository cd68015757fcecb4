#include "call/dialogue.hpp"

#include "call/export_lookup.hpp"
#include "conversion/run_conversion.hpp"
#include "io/process.hpp"
#include "io/text.hpp"

namespace chansplit {
namespace {

// A typed "site.txt" means site.txt.txt; when that cannot be opened, the
// message says what to type instead.
std::string typed_with_txt_hint(FileSystem& files, const std::string& base_name) {
  if (!ends_in_txt(base_name)) return {};
  try {
    files.open_input(base_name + ".txt");
    return {};
  } catch (const FileError& error) {
    return std::string(error.what()) + " (type the name without .txt)";
  }
}

// The export of a typed base name, in any case; a typed "site.txt" that
// finds no export gets the hint.
int convert_typed(Console& console, FileSystem& files, const std::string& base_name) {
  const ExportLookup found = export_in_any_case(files, base_name);
  if (!found.ambiguity.empty()) {
    console.error(found.ambiguity);
    return 1;
  }
  if (found.path.empty()) {
    if (const std::string hint = typed_with_txt_hint(files, base_name); !hint.empty()) {
      console.error(hint);
      return 1;
    }
  }
  // One export: the other cores take its pieces.
  return convert_export(
      console, files,
      {.folder = "", .base = base_name, .export_path = found.path, .piece_helpers = available_cores() - 1});
}

}  // namespace

int run_dialogue(Console& console, FileSystem& files) {
  console.write("Name des Datenfiles *.txt, nur *:     ");
  const auto answer = console.read_line();
  // The end of the input (Ctrl-D, Ctrl-Z) at the prompt is a wish to leave:
  // no closing question keeps the user.
  if (!answer) {
    console.end_unechoed_answer();
    console.error("the input ended before a base name was given");
    return 1;
  }
  const std::string base_name(trim_blanks(*answer));

  int status = 1;
  // The length first: a long answer is refused before anything in it matters.
  if (answer->size() > max_answer)
    console.error("the base name is too long (more than " + std::to_string(max_answer) + " bytes)");
  else if (answer->find('\0') != std::string::npos)
    console.error("the base name holds a NUL byte, which no file name can");
  else if (const auto byte = control_byte(base_name))
    console.error("the base name holds the byte " + escape_control_bytes(std::string(1, *byte)) +
                  ", which the parameter files cannot hold");
  else if (base_name.empty())
    console.error("no base name was given");
  else
    status = convert_typed(console, files, base_name);
  // The closing question keeps a console window open until the messages are
  // read. The answer is thrown away; read_line stops after max_answer bytes.
  // Where the input ended with the name (typed without a line end, then
  // Ctrl-D), no answer can come: the question is shown and not waited for.
  console.write("ok?   ");
  if (console.input_ended()) {
    console.end_line();
    return status;
  }
  console.read_line();
  console.end_unechoed_answer();
  return status;
}

}  // namespace chansplit
