// The standard console on POSIX.
#include "io/console_platform.hpp"

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "io/console.hpp"

namespace chansplit {

void prepare_standard_streams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number: this one, as the lower ones are open by now.
    const int null_device = open("/dev/null", O_RDWR);
    if (null_device >= 0 && null_device != fd) {
      dup2(null_device, fd);
      close(null_device);
    }
  }
  std::signal(SIGPIPE, SIG_IGN);
}

namespace platform {

bool is_terminal(int fd) { return isatty(fd) != 0; }

// Ctrl-D echoes no line end.
bool echo_ended_line(bool input_ended) { return is_terminal(0) && !input_ended; }

}  // namespace platform
}  // namespace chansplit
#endif
