// The text window: the dialogue and progress messages on one side, warnings
// and errors on the other. The program talks only to this interface, so a test
// can script the answers and read the transcript.
#pragma once

#include <atomic>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "io/problem.hpp"

namespace chansplit {

// The longest typed answer read, in bytes without the line end.
inline constexpr std::size_t max_answer = 4096;

class Console {
 public:
  virtual ~Console() = default;
  virtual void write(std::string_view text) = 0;  // no line end
  virtual void end_line() = 0;
  // One typed line without its line end; nothing when the input has ended.
  // At most max_answer + 2 bytes are read: a longer line comes back longer
  // than max_answer, its rest unread.
  virtual std::optional<std::string> read_line() = 0;
  // Whether the latest read_line met the end of the input, also after the
  // line it gave (a name typed without a line end, then the end of the
  // input): nothing more will be typed, so no question should wait.
  virtual bool input_ended() const { return false; }
  // One whole line of warning or error text.
  virtual void error(std::string_view message) = 0;
  // After a prompt's answer was read: where the answer was not echoed (the
  // input is no terminal), or its echo ended no line (the end of the input
  // typed on a terminal), the line is ended as the echo would have ended it.
  virtual void end_unechoed_answer() {}
  // A problem of a conversion: its line, and the record where one is kept.
  virtual void report(const Problem& problem) { error(problem.message); }
  // Where the written text is a result of the call (the report on standard
  // output): everything written, flushed, and the system's reason where some
  // of it could not be; nothing when all of it was.
  virtual std::optional<std::string> output_failure() { return std::nullopt; }

  void write_line(std::string_view text) {
    write(text);
    end_line();
  }
};

// Standard output for the transcript, standard error for problems, standard
// input for the answers. Messages show control bytes as \xNN, and so does
// the transcript when standard output is a terminal; in a file or a pipe it
// keeps the bytes as read. A stream that cannot be written is not an error
// of the conversion; output_failure() tells the caller that needs it.
class StdConsole final : public Console {
 public:
  StdConsole();
  void write(std::string_view text) override;
  void end_line() override;
  // Sees an interruption while it waits (throws Interrupted).
  std::optional<std::string> read_line() override;
  bool input_ended() const override { return input_ended_; }
  void error(std::string_view message) override;
  void end_unechoed_answer() override;
  std::optional<std::string> output_failure() override;

 private:
  // Keeps the reason of the first write to standard output that failed.
  void note_output(bool written);

  bool terminal_;             // standard output is a terminal
  bool input_ended_ = false;  // the latest read_line met the end of the input
  // errno of that write, 0 while none failed; a watching thread may say a
  // last message (error) while the main thread writes.
  std::atomic<int> output_error_{0};
};

// Run first: opens any of the standard descriptors 0, 1 and 2 that is closed
// on the null device, so that no file of the run takes its number and
// receives the transcript or messages, and ignores SIGPIPE, so that a reader
// that goes away (`| head`) cannot end the conversion.
void prepare_standard_streams();

}  // namespace chansplit
