// The dialogue: the prompt, the typed base name (used as typed, folder
// included), the conversion and the closing question. Returns the exit
// status: 0 only when everything was converted.
#pragma once

#include "io/console.hpp"
#include "io/files.hpp"

namespace chansplit {

int run_dialogue(Console& console, FileSystem& files);

}  // namespace chansplit
