// Ctrl-C and SIGTERM: the signal handler only records the request; the
// conversion notices it, unwinds (removing its temporary files) and the
// program then ends by the same signal.
#pragma once

#include <exception>

namespace chansplit {

class Interrupted : public std::exception {
 public:
  const char* what() const noexcept override { return "interrupted"; }
};

void install_interruption_handlers();
bool interruption_requested();
void throw_if_interrupted();  // throws Interrupted once a request was recorded
[[noreturn]] void end_by_interruption();

}  // namespace chansplit
