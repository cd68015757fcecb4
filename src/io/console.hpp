// The text window: the dialogue and progress messages on one side, warnings
// and errors on the other. The program talks only to this interface, so a test
// can script the answers and read the transcript.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace chansplit {

class Console {
 public:
  virtual ~Console() = default;
  virtual void write(std::string_view text) = 0;  // no line end
  virtual void end_line() = 0;
  // One typed line without its line end; nothing when the input has ended.
  virtual std::optional<std::string> read_line() = 0;
  // One whole line of warning or error text.
  virtual void error(std::string_view message) = 0;

  void write_line(std::string_view text) {
    write(text);
    end_line();
  }
};

// Standard output for the transcript, standard error for problems, standard
// input for the answers.
class StdConsole final : public Console {
 public:
  void write(std::string_view text) override;
  void end_line() override;
  std::optional<std::string> read_line() override;
  void error(std::string_view message) override;
};

}  // namespace chansplit
