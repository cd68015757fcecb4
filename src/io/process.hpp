// What the program learns from the system it runs on: its arguments, the
// number of cores, and on Windows whether its console is its own.
#pragma once

#include <set>
#include <string>
#include <vector>

namespace chansplit {

struct ProgramArguments {
  std::vector<std::string> arguments;  // without the program's name
  // Windows: arguments the ANSI code page cannot hold, as they were converted
  // (with "?" for what was lost); such a name must not be opened.
  std::set<std::string> unwritable;
};

ProgramArguments program_arguments(int argc, char** argv);

// The cores this process may run on (as nproc counts them); at least 1.
unsigned available_cores();

// Whether the console window was opened for this program alone (Windows:
// started by drag and drop or a double-click), rather than shared with the
// shell that started it. Always false elsewhere, and where Windows cannot
// tell (GetConsoleProcessList fails under Wine).
bool console_is_own();

// While it lives, the console speaks the ANSI code page in which the C
// runtime reads file names (Windows), so that a typed "Zürich" names the
// file Zürich; the console's own pages come back after. Nothing elsewhere.
class AnsiConsolePages {
 public:
  AnsiConsolePages();
  ~AnsiConsolePages();
  AnsiConsolePages(const AnsiConsolePages&) = delete;
  AnsiConsolePages& operator=(const AnsiConsolePages&) = delete;

 private:
  unsigned input_page_ = 0, output_page_ = 0;  // 0: none to bring back
};

}  // namespace chansplit
