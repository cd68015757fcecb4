// Interruptions: SIGINT, SIGTERM and SIGHUP on POSIX; Ctrl-C, Ctrl-Break and
// closing the console window on Windows. The handler only sets one flag. The
// read and write paths and the console reads check it and throw Interrupted,
// so the stack unwinds and the destructors remove the run's temporary files;
// main then ends the process the way the interruption asked for.
#pragma once

#include <exception>

namespace chansplit {

class Interrupted : public std::exception {
 public:
  const char* what() const noexcept override { return "interrupted"; }
};

// Installed without SA_RESTART, so a blocking read returns EINTR. A signal
// the program inherits as ignored (a background job, nohup) stays ignored.
void install_interruption_handlers();

bool interruption_requested();

// Throws Interrupted when an interruption has been requested.
void throw_if_interrupted();

// On Windows a console event runs its handler on another thread, and the
// console read it ends may return (as at the end of the input) before the
// handler has set the flag: waits a moment for it. Elsewhere returns at once.
void await_console_event();

// After the clean-up: on POSIX the signal's default action is restored and
// the signal raised again, so the parent sees it (a shell shows 128 + its
// number); on Windows the process ends with STATUS_CONTROL_C_EXIT.
[[noreturn]] void end_by_interruption();

// What the handlers do when a signal or console event arrives (the signal
// number; SIGINT for Ctrl-C, SIGBREAK for Ctrl-Break, SIGTERM for closing the
// console). Tests use it to take the clean-up path without a real signal.
void request_interruption(int signal_number);
// Forgets a requested interruption; for tests.
void forget_interruption();

}  // namespace chansplit
