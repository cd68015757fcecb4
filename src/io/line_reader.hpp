// Splits a byte source into lines. Lines end in LF or CR LF (the CR is not
// part of the line); a last line without a line end still counts. The window
// holds whole lines and is reused, so reading allocates nothing per line.
//
// A line longer than max_line is not a line of a recorder export (a file
// without line ends, /dev/zero, CR-only line ends). Reading stops before it,
// as at the end of the input, and overlong_line() tells where, so memory stays
// bounded whatever the input.
//
// Every line returned is followed by at least line_padding readable bytes,
// the first of which is a CR or LF (a stand-in LF after a last line without a
// line end), so parsers may read whole words past a line's end.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <memory>

#include "io/files.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace chansplit {

class LineReader {
 public:
  static constexpr std::size_t line_padding = 64;
  static constexpr std::size_t max_line = 1'048'576;  // bytes, without the line end

  explicit LineReader(ByteSource& source, std::size_t window = 256 * 1024);

  // The next line, valid until the next call; false when nothing remains.
  bool read_line(std::string_view& line) {
    // Most lines are short: look for their end in the next 64 bytes at once
    // (the padding keeps that read inside the window), else search on.
    if (scanned_ == 0) {
      const char* const first = window_.get() + begin_;
      const std::size_t available = end_ - begin_;
      std::uint64_t ends = line_feeds(first);
      if (available < 64) ends &= (std::uint64_t{1} << available) - 1;
      if (ends != 0) {
        const auto length = static_cast<std::size_t>(std::countr_zero(ends));
        take_line(line, length, length + 1);
        return true;
      }
    }
    return read_long_line(line);
  }
  // True when nothing remains to be read.
  bool at_end();
  // Number of the line read last, counted from 1.
  long long line_number() const { return line_number_; }
  // The number of the line longer than max_line where reading stopped; 0
  // when there was none.
  long long overlong_line() const { return overlong_line_; }
  // Whether that line holds a CR: then the input's lines likely end in CR alone.
  bool overlong_line_holds_cr() const { return overlong_holds_cr_; }

 private:
  bool fill();  // false when the source has nothing more
  bool read_long_line(std::string_view& line);
  bool stop_at_overlong_line();
  // Bit i set where byte i of the 64 bytes at p is a LF.
  static std::uint64_t line_feeds(const char* p) {
    std::uint64_t ends = 0;
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n');
    for (int part = 0; part < 4; ++part) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * part));
      ends |= static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, lf))))
              << (16 * part);
    }
#else
    for (int i = 0; i < 64; ++i) ends |= static_cast<std::uint64_t>(p[i] == '\n') << i;
#endif
    return ends;
  }

  // The line is `length` bytes before its LF (a CR before it is dropped).
  void take_line(std::string_view& line, std::size_t length, std::size_t consumed) {
    const char* const first = window_.get() + begin_;
    if (consumed > length && length > 0 && first[length - 1] == '\r') --length;
    line = std::string_view(first, length);
    begin_ += consumed;
    scanned_ = 0;
    ++line_number_;
  }

  ByteSource& source_;
  std::unique_ptr<char[]> window_;  // room_ bytes for data, then line_padding more
  std::size_t room_;
  std::size_t begin_ = 0;    // first unread byte
  std::size_t scanned_ = 0;  // bytes from begin_ known to hold no LF
  std::size_t end_ = 0;      // one past the last byte read
  bool exhausted_ = false;
  long long line_number_ = 0;
  long long overlong_line_ = 0;
  bool overlong_holds_cr_ = false;
};

}  // namespace chansplit
