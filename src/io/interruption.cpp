// Minimal version: a flag set by the handler, and the default action of the
// recorded signal to end the process.
#include "io/interruption.hpp"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace chansplit {
namespace {

// The one piece of global mutable state: written only by the signal handler.
std::atomic<int> requested_signal{0};

extern "C" void record_signal(int signal_number) { requested_signal.store(signal_number); }

}  // namespace

void install_interruption_handlers() {
  std::signal(SIGINT, record_signal);
  std::signal(SIGTERM, record_signal);
}

bool interruption_requested() { return requested_signal.load() != 0; }

void throw_if_interrupted() {
  if (interruption_requested()) throw Interrupted();
}

void end_by_interruption() {
  const int signal_number = requested_signal.load() != 0 ? requested_signal.load() : SIGINT;
  std::fflush(nullptr);  // the default action does not flush
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
  std::_Exit(128 + signal_number);  // where raising the signal does not end the process
}

}  // namespace chansplit
