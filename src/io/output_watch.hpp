// A signal must end the call even when standard output or error does not
// take what is written (a full pipe nobody reads, `| sleep 60`, a terminal
// stopped with Ctrl-S): the thread writing there cannot be woken, and would
// otherwise hold the process after its temporaries have gone.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

namespace chansplit {

// From construction to destruction, a thread that looks every 50 ms: once an
// interruption is requested and 900 ms have passed, a StandardWrite that has
// not moved since the last look ends the process. The registered temporaries
// are removed first, a last line is said on standard error where it would not
// wait, and the process ends by the signal.
class OutputWatch {
 public:
  OutputWatch();
  ~OutputWatch();
  OutputWatch(const OutputWatch&) = delete;
  OutputWatch& operator=(const OutputWatch&) = delete;

 private:
  void watch();

  std::mutex lock_;
  std::condition_variable finished_;
  bool done_ = false;
  std::thread watcher_;
};

}  // namespace chansplit
