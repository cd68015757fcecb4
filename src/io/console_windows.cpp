// The standard console on Windows.
#include "io/console_platform.hpp"

#ifdef _WIN32
#include <io.h>

#include "io/console.hpp"

namespace chansplit {

// The C runtime keeps descriptors 0, 1 and 2 for the standard streams even
// when the process has no such handle, so no file takes them; and there is
// no SIGPIPE.
void prepare_standard_streams() {}

namespace platform {

bool is_terminal(int fd) { return _isatty(fd) != 0; }

// Ctrl-Z is typed with Enter.
bool echo_ended_line(bool) { return is_terminal(0); }

}  // namespace platform
}  // namespace chansplit
#endif
