// What main does once the process is prepared, as a function that the
// process tests call in a child of their own.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "call/command_line.hpp"
#include "io/console.hpp"
#include "io/files.hpp"

namespace chansplit {

// The call as the process finds it: its arguments and surroundings.
struct MainCall {
  std::vector<std::string> arguments;
  Surroundings surroundings;
};

// The call that `find_call` gives (finding it may throw too), run on
// `console` and `files`. Every exception is caught here, so the stack
// unwinds and the destructors remove the temporary files; what stopped the
// call is said through the console ("stopped: ..."). Then standard output
// is flushed, and after an interruption the process ends by its signal, so
// the parent learns of it; otherwise the call's exit status comes back.
int run_main(Console& console, FileSystem& files, const std::function<MainCall()>& find_call);

}  // namespace chansplit
