#include "io/console.hpp"

#include <cstdio>

namespace chansplit {

void StdConsole::write(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

void StdConsole::end_line() { std::fputc('\n', stdout); }

std::optional<std::string> StdConsole::read_line() {
  std::fflush(stdout);  // the prompt must be visible before we wait
  std::string line;
  int c;
  while ((c = std::fgetc(stdin)) != EOF && c != '\n') line.push_back(static_cast<char>(c));
  if (c == EOF && line.empty()) return std::nullopt;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

void StdConsole::error(std::string_view message) {
  std::fflush(stdout);  // keep the two streams in order on a shared terminal
  std::fprintf(stderr, "chansplit: %.*s\n", static_cast<int>(message.size()), message.data());
}

}  // namespace chansplit
