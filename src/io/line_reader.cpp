#include "io/line_reader.hpp"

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
    std::unique_ptr<char[]> wider(new char[2 * room_ + line_padding]);
    std::memcpy(wider.get(), window_.get(), end_);
    window_ = std::move(wider);
    room_ *= 2;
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
    const auto* lf = static_cast<const char*>(
        std::memchr(first + scanned_, '\n', end_ - begin_ - scanned_));
    if (lf != nullptr) {
      const auto length = static_cast<std::size_t>(lf - first);
      take_line(line, length, length + 1);
      return true;
    }
    scanned_ = end_ - begin_;
    if (fill()) continue;
    if (begin_ == end_) return false;
    take_line(line, end_ - begin_, end_ - begin_);  // last line without a line end
    return true;
  }
}

bool LineReader::at_end() {
  while (begin_ == end_) {
    if (!fill()) return true;
  }
  return false;
}

}  // namespace chansplit
