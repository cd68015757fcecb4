// What the standard console (console.cpp) takes from the platform, defined
// once for POSIX (console_posix.cpp) and once for Windows
// (console_windows.cpp), with prepare_standard_streams. An internal header.
#pragma once

namespace chansplit::platform {

bool is_terminal(int fd);

// Whether the terminal's echo of a typed answer ended its line; `input_ended`:
// the answer's read met the end of the input.
bool echo_ended_line(bool input_ended);

}  // namespace chansplit::platform
