#include "call/options.hpp"

#include <CLI/CLI.hpp>

#include <cctype>
#include <charconv>
#include <map>
#include <memory>
#include <system_error>

#ifndef CHANSPLIT_VERSION
#error "CHANSPLIT_VERSION comes from the project's version"
#endif

namespace chansplit {
namespace {

constexpr std::string_view description =
    "Splits Taurus text exports into channel sets: one SEIFE data file per set (BASE.CHN),\n"
    "a control file for the SEIFE filter program (BASE.par) and a plot list for WINPLOT\n"
    "(BASE.plp). Without arguments, chansplit asks for the base name.";

constexpr std::string_view footer =
    "An EXPORT ending in .txt is the export itself; a folder stands for the exports\n"
    "directly in it (names ending in .txt in any case; with -r, those in its subfolders\n"
    "too); any other is a base name, and its export is EXPORT.txt or, where that is\n"
    "missing, the one file named so in another case (EXPORT.TXT). The files land beside\n"
    "each export, or with -o DIR in DIR (one found in a subfolder of a folder argument,\n"
    "in that subfolder's path under DIR). -- ends the options. Exit status: 0 when every\n"
    "export converted fully, 1 when any did not, 2 for a usage error.\n";

// The usage line first, then what the program does.
class HelpLayout final : public CLI::Formatter {
 public:
  std::string make_description(const CLI::App*) const override { return {}; }
  std::string make_usage(const CLI::App*, std::string) const override {
    return std::string(usage_line) + "\n\n" + std::string(description) + "\n";
  }
};

// -j takes a whole number of at least 1.
std::string check_jobs(std::string& value) {
  int jobs = 0;
  const auto [end, failed] = std::from_chars(value.data(), value.data() + value.size(), jobs);
  if (failed != std::errc() || end != value.data() + value.size() || jobs < 1)
    return "N must be a whole number of 1 or more, not \"" + value + "\"";
  return {};
}

std::string not_empty(std::string& value) { return value.empty() ? "DIR must not be empty" : ""; }
std::string not_empty_file(std::string& value) { return value.empty() ? "FILE must not be empty" : ""; }

// The parser, filled into `options`. Help and version are flags of our own, so
// that the usage text and the exit statuses are ours.
struct Parser {
  CLI::App app{"", "chansplit"};
  bool help = false;
  bool version = false;

  explicit Parser(Options& options) {
    app.formatter(std::make_shared<HelpLayout>());
    app.allow_windows_style_options(false);  // on Windows too, "/data/site.txt" is a path
    app.set_help_flag();
    app.add_flag("-h,--help", help, "show this help and end");
    app.add_flag("-V,--version", version, "show the version and end");
    app.add_flag("-q,--quiet", options.quiet,
                 "no transcript, only problems: nothing at all when every export converted");
    app.add_option("-j,--jobs", options.jobs, "convert N exports at the same time (default: one per core)")
        ->type_name("N")
        ->check(CLI::Validator(check_jobs, ""));
    app.add_flag("--plot", options.plot, "also draw BASE.svg, a quick look at every set");
    app.add_option("-o,--output-dir", options.output_dir,
                   "write every file into DIR, created if missing, instead of beside its export")
        ->type_name("DIR")
        ->check(CLI::Validator(not_empty, ""));
    app.add_flag("-r,--recursive", options.recursive, "a folder's subfolders too");
    app.add_flag("-n,--check", options.check,
                 "read and check every export and say what would be written, but write nothing");
    app.add_option("--report", options.report,
                   "also write a JSON report of the whole call into FILE (- for standard output, instead of "
                   "the transcript)")
        ->type_name("FILE")
        ->check(CLI::Validator(not_empty_file, ""));
    app.add_option("EXPORT", options.exports, "a Taurus text export, with or without its .txt, or a folder of them")
        ->type_name("");
    app.footer(std::string(footer));
  }

  // The arguments walked as the parser takes them, with its own options, for
  // what getopt refuses and the parser would say in its own words or let
  // pass: an unknown option, a missing or empty value, a value given to an
  // option that takes none (the parser reads --check=false as no check, and
  // converts), and an option with a value given twice, which a script does
  // by mistake. A cluster of short options is checked whole, since the parser
  // would split "-q.txt" into -q and "-.txt" and name the second, which
  // nobody typed. Empty when the parser may have them.
  std::string usage_fault(const std::vector<std::string>& arguments) const {
    std::map<const CLI::Option*, std::string> given;  // each option with a value, as first typed
    for (std::size_t i = 0; i < arguments.size(); ++i) {
      const std::string& argument = arguments[i];
      if (argument == "--") break;
      if (argument.size() < 2 || argument[0] != '-') continue;
      const CLI::Option* option = nullptr;
      std::string named;            // the option as typed
      bool value_attached = false;  // --name=VALUE, or -oVALUE
      if (argument[1] == '-') {
        const std::size_t equals = argument.find('=');
        named = argument.substr(0, equals);
        option = app.get_option_no_throw(named);
        if (option == nullptr) return "unknown option " + named;
        if (equals != std::string::npos) {
          if (option->get_items_expected_max() == 0) return "option " + named + " takes no value";
          if (equals + 1 == argument.size())
            return "option " + named + " needs a value (" + option->get_type_name() + ")";
          value_attached = true;
        }
      } else {
        // A dash and a digit that is no option is a value, as the parser reads it.
        if (std::isdigit(static_cast<unsigned char>(argument[1])) &&
            app.get_option_no_throw(argument.substr(0, 2)) == nullptr)
          continue;
        for (std::size_t at = 1; at < argument.size(); ++at) {
          named = {'-', argument[at]};
          option = argument[at] == '-' ? nullptr : app.get_option_no_throw(named);
          if (option == nullptr)
            return at == 1 ? "unknown option " + argument : "unknown option " + named + " in " + argument;
          value_attached = at + 1 < argument.size();
          if (option->get_items_expected_max() > 0) break;  // the rest of the cluster is its value
        }
      }
      if (option->get_items_expected_max() == 0) continue;  // a flag may come again, as with getopt
      if (const auto [first, fresh] = given.try_emplace(option, named); !fresh)
        return "option " + named + " is given twice" +
               (first->second == named ? "" : " (first as " + first->second + ")");
      if (value_attached) continue;
      if (i + 1 == arguments.size()) return "option " + named + " needs a value (" + option->get_type_name() + ")";
      ++i;  // the value, whatever it looks like
    }
    return {};
  }
};

}  // namespace

ParsedCommandLine parse_command_line(const std::vector<std::string>& arguments) {
  ParsedCommandLine parsed;
  Parser parser(parsed.options);
  parsed.message = parser.usage_fault(arguments);
  if (!parsed.message.empty()) return parsed;
  std::vector<const char*> argv{"chansplit"};
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  try {
    parser.app.parse(static_cast<int>(argv.size()), argv.data());
  } catch (const CLI::ParseError& error) {
    parsed.message = error.what();
    return parsed;
  }
  if (parser.help) {
    parsed.action = ParsedCommandLine::Action::help;
  } else if (parser.version) {
    parsed.action = ParsedCommandLine::Action::version;
  } else if (parsed.options.exports.empty()) {
    parsed.message = "no EXPORT was given";
  } else {
    parsed.action = ParsedCommandLine::Action::convert;
  }
  return parsed;
}

std::string usage_text() {
  Options ignored;
  Parser parser(ignored);
  return parser.app.help();
}

std::string version_text() { return "chansplit " CHANSPLIT_VERSION; }

std::vector<std::string> option_names() {
  Options ignored;
  const Parser parser(ignored);
  std::vector<std::string> names;
  for (const CLI::Option* option : parser.app.get_options()) {
    if (option->get_positional()) continue;
    for (const std::string& name : option->get_snames()) names.push_back("-" + name);
    for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
  }
  return names;
}

}  // namespace chansplit
