// The one way a call waits for its converting threads after an
// interruption, in the batch (its printing thread waits for the workers)
// and in the dialogue (a watch thread waits for the main thread's reads).
// Their blocking reads are interrupted at once and again every 50 ms
// (interruption_resend), since a signal that lands just before a read
// begins is lost. A read that has not come back after 900 ms
// (interruption_grace) never will (a stalled network or FUSE mount): the
// call is given up, and what it loses is said in one wording.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "io/console.hpp"
#include "io/interruption.hpp"

namespace chansplit {

// Interrupts the registered workers' blocking reads, again and again, until
// `wait_for_return(at_most)` says they have all come back (it waits at most
// that long for them); false when they have not within the grace.
bool workers_returned(const std::function<bool(std::chrono::milliseconds)>& wait_for_return);

// Gives the call up once workers_returned said false: the registered
// temporaries are removed (a stuck worker cannot), `say_what_is_lost` says
// what finished and what is lost, standard output is flushed under a
// StandardWrite (so a blocked stream cannot hold the ending), and the
// process ends by the signal.
[[noreturn]] void give_up_call(const std::function<void()>& say_what_is_lost);

// What a read that never came back costs an export, or (no name) the
// dialogue: "NAME: interrupted while its input did not move; its files not
// yet in place are not written".
std::string stuck_read_text(const std::string& export_name);

// From construction to destruction the calling thread's blocking reads are
// watched, as the batch's printing thread watches its workers: the dialogue
// converts on the main thread, so no other thread of it would end a read
// that a signal missed or that never returns to one. Without a thread to
// spare the dialogue still converts; its reader then sees only the signals
// that reach it.
class ReaderWatch {
 public:
  explicit ReaderWatch(Console& console);
  ~ReaderWatch();
  ReaderWatch(const ReaderWatch&) = delete;
  ReaderWatch& operator=(const ReaderWatch&) = delete;

 private:
  void watch();
  bool wait_for_end(std::chrono::milliseconds at_most);

  Console& console_;
  WorkerRegistration reader_;
  std::mutex lock_;
  std::condition_variable finished_;
  bool done_ = false;
  std::thread watcher_;
};

}  // namespace chansplit
