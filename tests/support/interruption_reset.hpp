// The interruption state a test changes, put back however the test ends (a
// failed ASSERT returns early, an exception unwinds): the requested signal
// forgotten and, where the test replaced it, the thread interrupter restored.
#pragma once

#include <optional>

#include "io/interruption.hpp"

namespace chansplit::testing {

class InterruptionReset {
 public:
  InterruptionReset() = default;
  // With an interrupter of the test's own until the end of the scope.
  explicit InterruptionReset(ThreadInterrupter interrupter) : before_(replace_thread_interrupter(interrupter)) {}
  ~InterruptionReset() {
    if (before_) replace_thread_interrupter(*before_);
    forget_interruption();
  }
  InterruptionReset(const InterruptionReset&) = delete;
  InterruptionReset& operator=(const InterruptionReset&) = delete;

 private:
  std::optional<ThreadInterrupter> before_;
};

}  // namespace chansplit::testing
