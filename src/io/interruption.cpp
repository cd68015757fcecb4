#include "io/interruption.hpp"

#include <atomic>
#include <csignal>
#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#endif

namespace chansplit {
namespace {

// The one piece of global state: written by the handler, read by the run.
// Holds the signal number, 0 while none has arrived.
std::atomic<int> requested_signal{0};
static_assert(std::atomic<int>::is_always_lock_free, "the handler may only touch a lock-free flag");

#ifdef _WIN32
BOOL WINAPI on_console_event(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT: request_interruption(SIGINT); return TRUE;
    case CTRL_BREAK_EVENT: request_interruption(SIGBREAK); return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      // Windows ends the process as soon as this handler returns. Wait
      // instead: the main thread removes the temporaries and then ends the
      // process itself (end_by_interruption).
      request_interruption(SIGTERM);
      Sleep(INFINITE);
      return TRUE;
    default: return FALSE;
  }
}
#else
extern "C" void on_signal(int signal_number) { request_interruption(signal_number); }
#endif

}  // namespace

void request_interruption(int signal_number) { requested_signal.store(signal_number); }

void forget_interruption() { requested_signal.store(0); }

bool interruption_requested() { return requested_signal.load() != 0; }

void throw_if_interrupted() {
  if (interruption_requested()) throw Interrupted();
}

void await_console_event() {
#ifdef _WIN32
  for (int waited = 0; waited < 100 && !interruption_requested(); ++waited) Sleep(1);
#endif
}

void install_interruption_handlers() {
#ifdef _WIN32
  SetConsoleCtrlHandler(on_console_event, TRUE);
#else
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction inherited {};
    if (sigaction(signal_number, nullptr, &inherited) != 0 || inherited.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a blocked read returns EINTR and the run sees the flag
    sigaction(signal_number, &action, nullptr);
  }
#endif
}

// Standard output is not flushed: a pipe nobody reads could block that for
// good, and a process ended by a signal drops its buffers anyway.
void end_by_interruption() {
  const int signal_number = requested_signal.load();
  if (signal_number == 0) std::_Exit(1);
#ifdef _WIN32
  (void)signal_number;
  ExitProcess(STATUS_CONTROL_C_EXIT);
#else
  std::signal(signal_number, SIG_DFL);
  sigset_t unblocked;
  sigemptyset(&unblocked);
  sigaddset(&unblocked, signal_number);
  sigprocmask(SIG_UNBLOCK, &unblocked, nullptr);
  std::raise(signal_number);
  std::_Exit(128 + signal_number);  // only if the signal did not end the process
#endif
}

}  // namespace chansplit
