/*
 * Bounds how long an interrupted call waits for blocking reads. A ReaderWatch thread polls for the
 * interruption, then lends its own wait to workers_returned; on false it goes on to give_up_call,
 * which ends the process. The destructor stops the thread through done_, guarded by lock_, and
 * joins it.
 */
#include "call/interruption_watch.hpp"

#include <cstdio>
#include <system_error>

namespace chansplit {

bool workers_returned(const std::function<bool(std::chrono::milliseconds)>& wait_for_return) {
  const auto give_up = std::chrono::steady_clock::now() + interruption_grace;
  for (;;) {
    interrupt_workers();
    if (wait_for_return(interruption_resend)) return true;
    if (std::chrono::steady_clock::now() >= give_up) return false;
  }
}

void give_up_call(const std::function<void()>& say_what_is_lost) {
  remove_registered_temporaries();
  say_what_is_lost();
  flush_as_standard_write(nullptr);
  end_by_interruption();
}

std::string stuck_read_text(const std::string& export_name) {
  const char* whose = export_name.empty() ? "the" : "its";
  return (export_name.empty() ? std::string() : export_name + ": ") + "interrupted while " + whose +
         " input did not move; " + whose + " files not yet in place are not written";
}

ReaderWatch::ReaderWatch(Console& console) : console_(console) {
  try {
    watcher_ = std::thread([this] { watch(); });
  } catch (const std::system_error&) {
  }
}

ReaderWatch::~ReaderWatch() {
  {
    // Set under the lock, done_ cannot change between the watcher's test of it and its going to
    // sleep, so the notification is not missed.
    std::lock_guard hold(lock_);
    done_ = true;
  }
  finished_.notify_all();
  if (watcher_.joinable()) watcher_.join();
}

bool ReaderWatch::wait_for_end(std::chrono::milliseconds at_most) {
  std::unique_lock hold(lock_);
  return finished_.wait_for(hold, at_most, [this] { return done_; });
}

// The signal handler cannot wake this thread, so it looks now and then.
void ReaderWatch::watch() {
  while (!wait_for_end(interruption_resend))
    if (interruption_requested()) break;
  // Also reached when done_ ended the loop: the wait then returns true at once, after one more
  // interrupt_workers().
  if (workers_returned([this](std::chrono::milliseconds at_most) { return wait_for_end(at_most); })) return;
  give_up_call([this] { console_.error(stuck_read_text("")); });
}

}  // namespace chansplit
