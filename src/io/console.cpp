#include "io/console.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "io/console_platform.hpp"
#include "io/interruption.hpp"
#include "io/text.hpp"

namespace chansplit {

using platform::is_terminal;

StdConsole::StdConsole() : terminal_(is_terminal(1)) {}

void StdConsole::note_output(bool written) {
  int none = 0;
  if (!written) output_error_.compare_exchange_strong(none, errno != 0 ? errno : EIO);
}

void StdConsole::write(std::string_view text) {
  const StandardWrite writing(1);
  if (terminal_) {
    const std::string shown = escape_control_bytes(text);
    note_output(std::fwrite(shown.data(), 1, shown.size(), stdout) == shown.size());
  } else {
    note_output(std::fwrite(text.data(), 1, text.size(), stdout) == text.size());
  }
}

void StdConsole::end_line() {
  const StandardWrite writing(1);
  note_output(std::fputc('\n', stdout) != EOF);
}

std::optional<std::string> StdConsole::output_failure() {
  note_output(flush_as_standard_write(stdout));
  const int error = output_error_.load();
  if (error == 0) return std::nullopt;
  return std::strerror(error);
}

std::optional<std::string> StdConsole::read_line() {
  note_output(flush_as_standard_write(stdout));  // the prompt must be visible before we wait
  throw_if_interrupted();
  std::string line;
  bool ended = false;  // by a line end or the end of the input, not by the length
  input_ended_ = false;
  while (line.size() < max_answer + 2) {
    const int c = std::fgetc(stdin);
    if (c == EOF) {
      // A signal ends a blocked read with EINTR (a Windows console read ends
      // as if the input had ended); either way the flag tells.
      const bool interrupted_read = std::ferror(stdin) && errno == EINTR;
      if (!interrupted_read && is_terminal(0)) await_console_event();
      throw_if_interrupted();
      std::clearerr(stdin);
      if (interrupted_read) continue;
      input_ended_ = true;
      if (line.empty()) return std::nullopt;
      ended = true;
      break;
    }
    if (c == '\n') {
      ended = true;
      break;
    }
    line.push_back(static_cast<char>(c));
  }
  if (ended && !line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

void StdConsole::end_unechoed_answer() {
  if (!platform::echo_ended_line(input_ended_)) end_line();
}

void StdConsole::error(std::string_view message) {
  note_output(flush_as_standard_write(stdout));  // keep the two streams in order on a shared terminal
  const std::string shown = escape_control_bytes(message);
  const StandardWrite writing(2);
  std::fprintf(stderr, "chansplit: %.*s\n", static_cast<int>(shown.size()), shown.data());
}

}  // namespace chansplit
