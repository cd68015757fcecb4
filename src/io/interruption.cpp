#include "io/interruption.hpp"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

#ifdef _WIN32
#include <windows.h>
#endif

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

void interrupt_thread(NativeThread thread, int signal_number) {
#ifdef _WIN32
  (void)signal_number;
  CancelSynchronousIo(static_cast<HANDLE>(thread));
#else
  pthread_kill(thread, signal_number);
#endif
}

// The rest of the shared state, never touched by a signal handler.
struct Registry {
  std::mutex lock;
  std::size_t next_token = 0;
  std::map<std::size_t, std::string> temporaries;
  std::map<std::size_t, NativeThread> workers;
  bool temporaries_removed = false;
  ThreadInterrupter interrupter = interrupt_thread;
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
#ifdef _WIN32
  HANDLE own = nullptr;
  DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &own, 0, FALSE, DUPLICATE_SAME_ACCESS);
  thread_ = own;
#else
  thread_ = pthread_self();
#endif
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
#ifdef _WIN32
  if (thread_ != nullptr) CloseHandle(static_cast<HANDLE>(thread_));
#endif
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

// Standard output is not flushed here: a pipe nobody reads could block that
// for good, and a process ended by a signal drops its buffers anyway.
void end_by_interruption() {
  const int signal_number = requested_signal.load();
  if (signal_number == 0) std::_Exit(1);
#ifdef _WIN32
  (void)signal_number;
  // Not ExitProcess: its clean-up would wait for the C runtime's locks, which
  // a thread stuck in a read or a write may hold.
  TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
  std::_Exit(1);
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
