// The dialogue converts on the main thread, so no other thread of it would
// end a read that a signal missed (it landed just before the read began) or
// that never returns to one (a stalled network or FUSE mount). This watch
// does, as the batch's printing thread does for its workers.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

#include "io/console.hpp"
#include "io/interruption.hpp"

namespace chansplit {

// From construction to destruction the calling thread's blocking reads are
// watched: once an interruption is requested, they are interrupted every
// 50 ms; if the thread has still not come back after 900 ms, the watch
// removes the registered temporaries, says so on `console` and ends the
// process by the signal.
class ReaderWatch {
 public:
  explicit ReaderWatch(Console& console);
  ~ReaderWatch();
  ReaderWatch(const ReaderWatch&) = delete;
  ReaderWatch& operator=(const ReaderWatch&) = delete;

 private:
  void watch();

  Console& console_;
  WorkerRegistration reader_;
  std::mutex lock_;
  std::condition_variable finished_;
  bool done_ = false;
  std::thread watcher_;
};

}  // namespace chansplit
