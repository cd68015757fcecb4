#include "call/run_main.hpp"

#include <cstdio>
#include <exception>

#include "io/interruption.hpp"
#include "io/process.hpp"

namespace chansplit {
namespace {

// The last message, for an exception's reason or none; it must not throw in turn.
void say_stopped(Console& console, const char* reason) noexcept {
  try {
    console.error(reason != nullptr ? std::string("stopped: ") + reason : std::string("stopped by an unknown error"));
  } catch (...) {
  }
}

}  // namespace

int run_main(Console& console, FileSystem& files, const std::function<MainCall()>& find_call) {
  int status = 1;
  bool interrupted = false;
  {
    const AnsiConsolePages pages;
    try {
      const MainCall call = find_call();
      status = run_program(call.arguments, console, files, call.surroundings);
    } catch (const Interrupted&) {
      interrupted = true;
    } catch (const std::exception& error) {
      say_stopped(console, error.what());
    } catch (...) {
      say_stopped(console, nullptr);
    }
  }
  flush_as_standard_write(nullptr);  // the transcripts printed so far, while the caller's watch still runs
  // An interruption after the last look at the flag still ends the process
  // as one.
  if (interrupted || interruption_requested()) end_by_interruption();
  return status;
}

}  // namespace chansplit
