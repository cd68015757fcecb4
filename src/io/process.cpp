#include "io/process.hpp"

#include <thread>

#include "io/system_features.hpp"

#ifdef _WIN32
#include <windows.h>

#include "io/code_page.hpp"

#include <shellapi.h>  // needs windows.h before it
#endif
#if CHANSPLIT_CPU_AFFINITY
#include <sched.h>
#endif

namespace chansplit {

#ifdef _WIN32
ProgramArguments program_arguments(int, char**) {
  // The C runtime's argv is already in the ANSI code page, with characters it
  // cannot hold replaced by look-alikes or "?": take the wide command line and
  // convert it ourselves, so that a loss is seen.
  ProgramArguments result;
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return result;
  for (int i = 1; i < count; ++i) {
    AnsiText argument = ansi_text(wide[i]);
    if (!argument.exact) result.unwritable.insert(argument.text);
    result.arguments.push_back(std::move(argument.text));
  }
  LocalFree(wide);
  return result;
}

unsigned available_cores() {
  const unsigned cores = std::thread::hardware_concurrency();
  return cores > 0 ? cores : 1;
}

bool console_is_own() {
  DWORD processes[2];
  // One process on the console: this one. Zero means the call failed.
  return GetConsoleProcessList(processes, 2) == 1;
}

AnsiConsolePages::AnsiConsolePages() : input_page_(GetConsoleCP()), output_page_(GetConsoleOutputCP()) {
  SetConsoleCP(GetACP());
  SetConsoleOutputCP(GetACP());
}

AnsiConsolePages::~AnsiConsolePages() {
  if (input_page_ != 0) SetConsoleCP(input_page_);
  if (output_page_ != 0) SetConsoleOutputCP(output_page_);
}
#else
ProgramArguments program_arguments(int argc, char** argv) {
  ProgramArguments result;
  for (int i = 1; i < argc; ++i) result.arguments.emplace_back(argv[i]);
  return result;
}

unsigned available_cores() {
#if CHANSPLIT_CPU_AFFINITY
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0)
    return static_cast<unsigned>(CPU_COUNT(&allowed));
#endif
  const unsigned cores = std::thread::hardware_concurrency();
  return cores > 0 ? cores : 1;
}

bool console_is_own() { return false; }

AnsiConsolePages::AnsiConsolePages() = default;
AnsiConsolePages::~AnsiConsolePages() = default;
#endif

}  // namespace chansplit
