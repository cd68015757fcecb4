// The interruption on POSIX: signal handlers, signals to threads.
#include "io/interruption_platform.hpp"

#ifndef _WIN32
#include <pthread.h>

#include <csignal>
#include <cstdlib>

namespace chansplit {
namespace {

extern "C" void on_signal(int signal_number) { request_interruption(signal_number); }

}  // namespace

void install_interruption_handlers() {
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction inherited {};
    if (sigaction(signal_number, nullptr, &inherited) != 0 || inherited.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a blocked read returns EINTR and the run sees the flag
    sigaction(signal_number, &action, nullptr);
  }
}

// A signal reaches the process at once; there is no console event to wait for.
void await_console_event() {}

namespace platform {

NativeThread own_thread() { return pthread_self(); }
void release_thread(NativeThread) {}

void interrupt_thread(NativeThread thread, int signal_number) { pthread_kill(thread, signal_number); }

void end_process_by(int signal_number) {
  std::signal(signal_number, SIG_DFL);
  sigset_t unblocked;
  sigemptyset(&unblocked);
  sigaddset(&unblocked, signal_number);
  sigprocmask(SIG_UNBLOCK, &unblocked, nullptr);
  std::raise(signal_number);
  std::_Exit(128 + signal_number);  // only if the signal did not end the process
}

}  // namespace platform
}  // namespace chansplit
#endif
