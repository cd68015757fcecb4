#include "call/run_main.hpp"
#include "io/console.hpp"
#include "io/files.hpp"
#include "io/interruption.hpp"
#include "io/output_watch.hpp"
#include "io/process.hpp"

int main(int argc, char** argv) {
  chansplit::prepare_standard_streams();
  chansplit::install_interruption_handlers();
  // After a signal, a write to standard output or error that does not go
  // through does not hold the process.
  const chansplit::OutputWatch watch;
  chansplit::StdConsole console;
  chansplit::DiskFileSystem files;
  return chansplit::run_main(console, files, [&] {
    chansplit::ProgramArguments given = chansplit::program_arguments(argc, argv);
    const bool ask_before_closing = !given.arguments.empty() && chansplit::console_is_own();
    return chansplit::MainCall{std::move(given.arguments),
                               {.cores = chansplit::available_cores(),
                                .ask_before_closing = ask_before_closing,
                                .unwritable = std::move(given.unwritable)}};
  });
}
