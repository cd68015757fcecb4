// Interruptions: SIGINT, SIGTERM and SIGHUP on POSIX; Ctrl-C, Ctrl-Break and
// closing the console window on Windows. The handler only sets one flag. The
// read and write paths and the console reads check it and throw Interrupted,
// so the stack unwinds and the destructors remove the run's temporary files;
// main then ends the process the way the interruption asked for.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <exception>
#include <string>

#ifndef _WIN32
#include <pthread.h>
#endif

namespace chansplit {

class Interrupted : public std::exception {
 public:
  const char* what() const noexcept override { return "interrupted"; }
};

// Installed without SA_RESTART, so a blocking read returns EINTR. A signal
// the program inherits as ignored (a background job, nohup) stays ignored.
void install_interruption_handlers();

bool interruption_requested();

// Throws Interrupted when an interruption has been requested.
void throw_if_interrupted();

// On Windows a console event runs its handler on another thread, and the
// console read it ends may return (as at the end of the input) before the
// handler has set the flag: waits a moment for it. Elsewhere returns at once.
void await_console_event();

// After the clean-up: on POSIX the signal's default action is restored and
// the signal raised again, so the parent sees it (a shell shows 128 + its
// number); on Windows the process ends with STATUS_CONTROL_C_EXIT. Nothing is
// flushed here: a thread stuck in a write may hold the streams' locks. The
// one rule: a caller that has printed what must be seen flushes standard
// output first, under a StandardWrite, which OutputWatch ends if the stream
// is blocked (run_main, and give_up_call of call/interruption_watch.hpp).
[[noreturn]] void end_by_interruption();

// What the handlers do when a signal or console event arrives (the signal
// number; SIGINT for Ctrl-C, SIGBREAK for Ctrl-Break, SIGTERM for closing the
// console). Tests use it to take the clean-up path without a real signal.
void request_interruption(int signal_number);
// Forgets a requested interruption; for tests.
void forget_interruption();

// Worker threads and the temporary files they have not yet put in place,
// shared with the thread that acts on an interruption: some reads never
// return to a signal (a stalled network or FUSE mount), and then that thread
// removes the temporaries itself before it ends the process. Small and locked.

// A temporary file while it exists under its temporary name. After
// remove_registered_temporaries() a new one is removed at once and
// Interrupted thrown.
std::size_t register_temporary(const std::string& name);
void forget_temporary(std::size_t token);
void remove_registered_temporaries();

#ifdef _WIN32
using NativeThread = void*;  // a thread HANDLE
#else
using NativeThread = pthread_t;
#endif

// The calling thread, from construction to destruction, as a worker whose
// blocking reads interrupt_workers() ends.
class WorkerRegistration {
 public:
  WorkerRegistration();
  ~WorkerRegistration();
  WorkerRegistration(const WorkerRegistration&) = delete;
  WorkerRegistration& operator=(const WorkerRegistration&) = delete;

 private:
  std::size_t token_;
  NativeThread thread_;
};

// Once an interruption is requested: ends each registered worker's blocking
// read. On POSIX the worker is sent the signal again, whose handler (without
// SA_RESTART) makes the read return EINTR; a signal that lands just before
// the read begins is lost, so callers send again every 50 ms. On Windows
// CancelSynchronousIo on the worker's thread.
void interrupt_workers();

// How often interrupt_workers() is called once an interruption is requested,
// and how long a worker may take to come back before its temporaries are
// removed without it: a little less than a second, so that with the 50 ms a
// watching thread may take to see the signal the process ends within one.
inline constexpr std::chrono::milliseconds interruption_resend{50};
inline constexpr std::chrono::milliseconds interruption_grace{900};

// A write to standard output (`stream` 1) or standard error (2) on the
// calling thread, from construction to destruction, flushing included. After
// an interruption such a write may wait for good (a full pipe nobody reads, a
// terminal stopped with Ctrl-S); OutputWatch then ends the process without it.
class StandardWrite {
 public:
  explicit StandardWrite(int stream);
  ~StandardWrite();
  StandardWrite(const StandardWrite&) = delete;
  StandardWrite& operator=(const StandardWrite&) = delete;

 private:
  int stream_;
};

// Flushes `stream` (stdout, or nullptr for every stream) as a standard write
// to standard output; whether it went through.
inline bool flush_as_standard_write(std::FILE* stream) {
  const StandardWrite writing(1);
  return std::fflush(stream) == 0;
}

// The standard writes in progress now, and how many have begun so far: a
// write in progress at two looks with no write begun between them has not
// gone through in that time.
struct StandardWrites {
  int to_output = 0;
  int to_error = 0;
  unsigned long long begun = 0;
};
StandardWrites standard_writes();

// What interrupt_workers() does to one thread; tests replace it to see that
// every worker is reached. Returns the one it replaces.
using ThreadInterrupter = void (*)(NativeThread thread, int signal_number);
ThreadInterrupter replace_thread_interrupter(ThreadInterrupter interrupter);

}  // namespace chansplit
