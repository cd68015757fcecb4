#include "io/line_reader.hpp"

#include <algorithm>
#include <cstring>

#include "io/line_search.hpp"

namespace chansplit {

LineReader::LineReader(ByteSource& source, std::size_t window)
    : source_(source), window_(new char[window + line_padding]), room_(window) {}

bool LineReader::fill() {
  if (exhausted_) return false;
  if (begin_ > 0) {  // keep the partial line, make room behind it
    std::memmove(window_.get(), window_.get() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  if (end_ == room_) {  // a line longer than the window
    // Never wider than the longest line and its CR LF need.
    const std::size_t wider_room = std::min(2 * room_, max_line + 2);
    std::unique_ptr<char[]> wider(new char[wider_room + line_padding]);
    std::memcpy(wider.get(), window_.get(), end_);
    window_ = std::move(wider);
    room_ = wider_room;
  }
  const std::size_t got = source_.read(window_.get() + end_, room_ - end_);
  if (got == 0) exhausted_ = true;
  end_ += got;
  window_[end_] = '\n';  // ends a last line that has no line end of its own
  return got > 0;
}

bool LineReader::read_line(std::string_view& line) { return next_line(line); }

bool LineReader::read_long_line(std::string_view& line) {
  for (;;) {
    const char* const first = window_.get() + begin_;
    const auto* lf = static_cast<const char*>(std::memchr(first + scanned_, '\n', end_ - begin_ - scanned_));
    if (lf != nullptr) {
      const auto length = static_cast<std::size_t>(lf - first);
      const bool cr_lf = length > 0 && first[length - 1] == '\r';
      if (length - cr_lf > max_line) return stop_at_overlong_line();
      take_line(line, length, length + 1);
      return true;
    }
    scanned_ = end_ - begin_;
    // Even a CR LF found next would leave more than max_line bytes before it.
    if (scanned_ > max_line + 1) return stop_at_overlong_line();
    if (fill()) continue;
    if (begin_ == end_) return false;
    if (end_ - begin_ > max_line) return stop_at_overlong_line();
    take_line(line, end_ - begin_, end_ - begin_);  // last line without a line end
    return true;
  }
}

bool LineReader::stop_at_overlong_line() {
  overlong_line_ = line_number_ + 1;
  overlong_holds_cr_ = std::memchr(window_.get() + begin_, '\r', end_ - begin_) != nullptr;
  begin_ = end_ = scanned_ = 0;
  exhausted_ = true;
  return false;
}

bool LineReader::at_end() {
  while (begin_ == end_) {
    if (!fill()) return true;
  }
  return false;
}

}  // namespace chansplit
