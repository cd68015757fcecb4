#include <cstdio>
#include <exception>

#include "io/console.hpp"
#include "io/files.hpp"
#include "io/interruption.hpp"
#include "io/output_watch.hpp"
#include "io/process.hpp"
#include "run/command_line.hpp"

#ifdef _WIN32
#include <windows.h>
#endif

int main(int argc, char** argv) {
  chansplit::prepare_standard_streams();
  chansplit::install_interruption_handlers();
#ifdef _WIN32
  // File names are used as typed, and the C runtime reads them in the ANSI
  // code page: let the console speak that code page too, so that a typed
  // "Zürich" names the file Zürich. The console's own pages come back after.
  const UINT input_page = GetConsoleCP();
  const UINT output_page = GetConsoleOutputCP();
  SetConsoleCP(GetACP());
  SetConsoleOutputCP(GetACP());
#endif
  // After a signal, a write to standard output or error that does not go
  // through does not hold the process.
  const chansplit::OutputWatch watch;
  int status = 1;
  bool interrupted = false;
  // Every exception is caught here, so the stack unwinds and the destructors
  // remove the temporary files.
  try {
    const chansplit::ProgramArguments given = chansplit::program_arguments(argc, argv);
    chansplit::StdConsole console;
    chansplit::DiskFileSystem files;
    status = chansplit::run_program(given.arguments, console, files,
                                    {.cores = chansplit::available_cores(),
                                     .ask_before_closing = !given.arguments.empty() && chansplit::console_is_own(),
                                     .unwritable = given.unwritable});
  } catch (const chansplit::Interrupted&) {
    interrupted = true;
  } catch (const std::exception& error) {
    const chansplit::StandardWrite writing(2);
    std::fprintf(stderr, "chansplit: stopped: %s\n", error.what());
  } catch (...) {
    const chansplit::StandardWrite writing(2);
    std::fputs("chansplit: stopped by an unknown error\n", stderr);
  }
#ifdef _WIN32
  if (input_page != 0) SetConsoleCP(input_page);
  if (output_page != 0) SetConsoleOutputCP(output_page);
#endif
  {
    // The transcripts printed so far, while the watch still runs.
    const chansplit::StandardWrite writing(1);
    std::fflush(nullptr);
  }
  // An interruption after the last look at the flag still ends the process
  // as one, so the parent learns of it.
  if (interrupted || chansplit::interruption_requested()) chansplit::end_by_interruption();
  return status;
}
