/*
 * A helper thread wakes at intervals until the destructor stops it; once an interruption is
 * requested, it prods the blocked reader, then ends the process if the grace period runs out.
 */
#include "run/reader_watch.hpp"

#include <chrono>
#include <cstdio>
#include <optional>
#include <system_error>

namespace chansplit {

// Without a thread to spare the dialogue still converts; its reader then
// sees only the signals that reach it.
ReaderWatch::ReaderWatch(Console& console) : console_(console) {
  try {
    watcher_ = std::thread([this] { watch(); });
  } catch (const std::system_error&) {
  }
}

ReaderWatch::~ReaderWatch() {
  {
    // The watcher holds this lock except while waiting, so the flag cannot change between its
    // check and its wait.
    std::lock_guard hold(lock_);
    done_ = true;
  }
  finished_.notify_all();
  if (watcher_.joinable()) watcher_.join();
}

void ReaderWatch::watch() {
  using Clock = std::chrono::steady_clock;
  std::optional<Clock::time_point> give_up;
  std::unique_lock hold(lock_);
  while (!finished_.wait_for(hold, interruption_resend, [this] { return done_; })) {
    if (!interruption_requested()) continue;
    // Set once, at the first wake that sees the request: 900 ms at 50 ms steps allows about 18
    // prods.
    if (!give_up) give_up = Clock::now() + interruption_grace;
    if (Clock::now() < *give_up) {
      interrupt_workers();
      continue;
    }
    // The stuck thread never unwinds, so its destructors cannot remove these.
    remove_registered_temporaries();
    console_.error("interrupted while the input did not move; the files not yet in place are not written");
    {
      const StandardWrite writing(1);
      std::fflush(nullptr);
    }
    end_by_interruption();
  }
}

}  // namespace chansplit
