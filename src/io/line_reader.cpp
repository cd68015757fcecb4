#include "io/line_reader.hpp"

#include <algorithm>
#include <cstring>

#include "io/line_search.hpp"

namespace chansplit {

LineReader::LineReader(ByteSource& source, std::size_t window, std::size_t misplacement)
    : source_(source), room_(window), misplacement_(misplacement % page) {
  allocate(room_);
}

void LineReader::allocate(std::size_t room) {
  // A page to align the start, up to a page of lead, the room, the padding.
  storage_.reset(new char[2 * page + room + line_padding]);
  const auto address = reinterpret_cast<std::uintptr_t>(storage_.get());
  window_ = storage_.get() + (page - address % page) % page;
  room_ = room;
}

bool LineReader::fill() {
  if (exhausted_) return false;
  const std::size_t kept = end_ - begin_;  // the partial line, kept in front of what is read next
  const std::size_t lead = static_cast<std::size_t>((offset_ - kept + misplacement_) % page);
  if (kept == room_) {  // a line longer than the window
    // Never wider than the longest line and its CR LF need.
    const std::unique_ptr<char[]> narrow = std::move(storage_);
    const char* const line = window_ + begin_;
    allocate(std::min(2 * room_, max_line + 2));
    std::memcpy(window_ + lead, line, kept);
  } else if (lead != begin_) {
    std::memmove(window_ + lead, window_ + begin_, kept);
  }
  begin_ = lead;
  end_ = lead + kept;
  const std::size_t got = source_.read(window_ + end_, room_ - kept);
  if (got == 0) exhausted_ = true;
  offset_ += got;
  end_ += got;
  window_[end_] = '\n';  // ends a last line that has no line end of its own
  return got > 0;
}

bool LineReader::read_line(std::string_view& line) { return next_line(line); }

void LineReader::skip_lines(std::uint64_t to, long long lines) {
  const std::uint64_t ahead = to - next_offset();
  const std::size_t held = end_ - begin_;
  if (ahead <= held) {
    begin_ += static_cast<std::size_t>(ahead);
  } else {
    source_.skip(static_cast<long long>(ahead - held));
    offset_ += ahead - held;
    begin_ = end_;
  }
  scanned_ = 0;
  line_number_ += lines;
}

bool LineReader::read_long_line(std::string_view& line) {
  for (;;) {
    const char* const first = window_ + begin_;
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
    unended_line_ = line_number_;
    unended_text_ = line;
    return true;
  }
}

bool LineReader::stop_at_overlong_line() {
  overlong_line_ = line_number_ + 1;
  overlong_holds_cr_ = std::memchr(window_ + begin_, '\r', end_ - begin_) != nullptr;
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
