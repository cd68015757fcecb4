#include "io/output_watch.hpp"

#include <chrono>
#include <optional>
#include <string_view>
#include <system_error>

#include "io/interruption.hpp"

#ifndef _WIN32
#include <poll.h>
#include <unistd.h>
#endif

namespace chansplit {
namespace {

// Said with one system call, past the C library's streams, whose locks the
// stuck thread holds; only where standard error takes it at once.
void say_if_it_goes_through(std::string_view line) {
#ifdef _WIN32
  (void)line;  // a console or pipe handle cannot be asked whether a write would wait
#else
  pollfd error{.fd = 2, .events = POLLOUT, .revents = 0};
  if (poll(&error, 1, 0) == 1 && (error.revents & POLLOUT) != 0) {
    const ssize_t written = write(2, line.data(), line.size());
    (void)written;  // nothing more can be done about it now
  }
#endif
}

}  // namespace

// Without a thread to spare the call still runs; a signal then ends it only
// where its writes go through.
OutputWatch::OutputWatch() {
  try {
    watcher_ = std::thread([this] { watch(); });
  } catch (const std::system_error&) {
  }
}

OutputWatch::~OutputWatch() {
  {
    std::lock_guard hold(lock_);
    done_ = true;
  }
  finished_.notify_all();
  if (watcher_.joinable()) watcher_.join();
}

void OutputWatch::watch() {
  using Clock = std::chrono::steady_clock;
  std::optional<Clock::time_point> give_up;
  StandardWrites before = standard_writes();
  std::unique_lock hold(lock_);
  while (!finished_.wait_for(hold, interruption_resend, [this] { return done_; })) {
    const StandardWrites now = standard_writes();
    const bool stuck = now.begun == before.begun && (now.to_output > 0 || now.to_error > 0) &&
                       (before.to_output > 0 || before.to_error > 0);
    before = now;
    if (!interruption_requested()) continue;
    if (!give_up) give_up = Clock::now() + interruption_grace;
    if (Clock::now() < *give_up || !stuck) continue;
    remove_registered_temporaries();
    if (now.to_error == 0)
      say_if_it_goes_through(
          "chansplit: interrupted while standard output did not take what was written; the files not yet in place "
          "are not written\n");
    end_by_interruption();
  }
}

}  // namespace chansplit
