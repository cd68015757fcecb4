#include "run/reader_watch.hpp"

#include <chrono>
#include <cstdio>
#include <optional>

namespace chansplit {

ReaderWatch::ReaderWatch(Console& console) : console_(console), watcher_([this] { watch(); }) {}

ReaderWatch::~ReaderWatch() {
  {
    std::lock_guard hold(lock_);
    done_ = true;
  }
  finished_.notify_all();
  watcher_.join();
}

void ReaderWatch::watch() {
  using Clock = std::chrono::steady_clock;
  std::optional<Clock::time_point> give_up;
  std::unique_lock hold(lock_);
  while (!finished_.wait_for(hold, interruption_resend, [this] { return done_; })) {
    if (!interruption_requested()) continue;
    if (!give_up) give_up = Clock::now() + interruption_grace;
    if (Clock::now() < *give_up) {
      interrupt_workers();
      continue;
    }
    remove_registered_temporaries();
    console_.error("interrupted while the input did not move; the files not yet in place are not written");
    std::fflush(nullptr);
    end_by_interruption();
  }
}

}  // namespace chansplit
