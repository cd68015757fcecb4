#include "io/interruption.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

#include "io/interruption_platform.hpp"

namespace chansplit {
namespace {

// Global state, the only in the program: this flag, written by the handler
// and read by the run, the counts of standard writes and the registry below.
// The flag holds the signal number, 0 while none has arrived.
std::atomic<int> requested_signal{0};
static_assert(std::atomic<int>::is_always_lock_free, "the handler may only touch a lock-free flag");

// The standard writes in progress, by stream, and how many have begun; only
// ever counted, so the writes pay no lock.
std::atomic<int> writes_in_progress[3];
std::atomic<unsigned long long> writes_begun{0};

// The rest of the shared state, never touched by a signal handler.
struct Registry {
  std::mutex lock;
  std::size_t next_token = 0;
  std::map<std::size_t, std::string> temporaries;
  std::map<std::size_t, NativeThread> workers;
  bool temporaries_removed = false;
  ThreadInterrupter interrupter = platform::interrupt_thread;
};

Registry& registry() {
  static Registry shared;
  return shared;
}

}  // namespace

std::size_t register_temporary(const std::string& name) {
  Registry& shared = registry();
  std::lock_guard hold(shared.lock);
  if (shared.temporaries_removed) {
    std::remove(name.c_str());
    throw Interrupted();
  }
  shared.temporaries.emplace(++shared.next_token, name);
  return shared.next_token;
}

void forget_temporary(std::size_t token) {
  Registry& shared = registry();
  std::lock_guard hold(shared.lock);
  shared.temporaries.erase(token);
}

void remove_registered_temporaries() {
  Registry& shared = registry();
  std::lock_guard hold(shared.lock);
  shared.temporaries_removed = true;
  for (const auto& [token, name] : shared.temporaries) std::remove(name.c_str());
  shared.temporaries.clear();
}

WorkerRegistration::WorkerRegistration() {
  thread_ = platform::own_thread();
  Registry& shared = registry();
  std::lock_guard hold(shared.lock);
  token_ = ++shared.next_token;
  shared.workers.emplace(token_, thread_);
}

WorkerRegistration::~WorkerRegistration() {
  Registry& shared = registry();
  {
    std::lock_guard hold(shared.lock);
    shared.workers.erase(token_);
  }
  platform::release_thread(thread_);
}

void interrupt_workers() {
  const int signal_number = requested_signal.load();
  if (signal_number == 0) return;
  Registry& shared = registry();
  std::lock_guard hold(shared.lock);
  for (const auto& [token, thread] : shared.workers) shared.interrupter(thread, signal_number);
}

ThreadInterrupter replace_thread_interrupter(ThreadInterrupter interrupter) {
  Registry& shared = registry();
  std::lock_guard hold(shared.lock);
  const ThreadInterrupter replaced = shared.interrupter;
  shared.interrupter = interrupter;
  return replaced;
}

StandardWrite::StandardWrite(int stream) : stream_(stream == 2 ? 2 : 1) {
  writes_begun.fetch_add(1);
  writes_in_progress[stream_].fetch_add(1);
}

StandardWrite::~StandardWrite() { writes_in_progress[stream_].fetch_sub(1); }

StandardWrites standard_writes() {
  return {.to_output = writes_in_progress[1].load(),
          .to_error = writes_in_progress[2].load(),
          .begun = writes_begun.load()};
}

void request_interruption(int signal_number) { requested_signal.store(signal_number); }

void forget_interruption() {
  requested_signal.store(0);
  Registry& shared = registry();
  std::lock_guard hold(shared.lock);
  shared.temporaries_removed = false;
}

bool interruption_requested() { return requested_signal.load() != 0; }

void throw_if_interrupted() {
  if (interruption_requested()) throw Interrupted();
}

// Standard output is not flushed here (the header says who flushes it): a
// pipe nobody reads could block that for good.
void end_by_interruption() {
  const int signal_number = requested_signal.load();
  if (signal_number == 0) std::_Exit(1);
  platform::end_process_by(signal_number);
}

}  // namespace chansplit
