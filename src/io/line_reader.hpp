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
//
// Each read lands at an address that agrees with the source's offset (the
// bytes read so far) modulo the page size: the kernel copies a file's pages
// at full speed only into a destination aligned as the source is, and several
// times slower when it sits a few bytes past it. For a pipe or terminal the
// place makes no difference, so every source is read the same way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "io/files.hpp"

namespace chansplit {

// Added to a message that names a line holding a CR or quotes text that
// holds one: a CR that is not right before a LF stays in the line, and an
// export whose lines end in CR alone reads as one long line.
inline constexpr std::string_view cr_line_end_hint =
    " (its lines seem to end in CR alone, which is not a line end here)";
inline std::string_view cr_hint_if(bool holds_cr) { return holds_cr ? cr_line_end_hint : std::string_view(); }

class LineReader {
 public:
  static constexpr std::size_t line_padding = 64;
  static constexpr std::size_t max_line = 1'048'576;  // bytes, without the line end

  static constexpr std::size_t page = 4096;

  // `misplacement` moves every read that many bytes past the place the
  // source's own offset gives: a source that starts that far into a page of
  // a file (a piece of the export) is then read as aligned as the file; the
  // benchmark also uses it to show what a badly placed read costs.
  explicit LineReader(ByteSource& source, std::size_t window = 256 * 1024, std::size_t misplacement = 0);

  // The next line, valid until the next call; false when nothing remains.
  bool read_line(std::string_view& line);
  // The same, inlined where lines are read in a tight loop (the sample
  // parser); defined in io/line_search.hpp.
  inline bool next_line(std::string_view& line);
  // True when nothing remains to be read.
  bool at_end();
  // Where the next line begins, counted in bytes from the source's start.
  std::uint64_t next_offset() const { return offset_ - (end_ - begin_); }
  // Passes over the `lines` lines that end at byte `to` (at or after
  // next_offset) without looking at them: through the window, then
  // skipping in the source.
  void skip_lines(std::uint64_t to, long long lines);
  // Number of the line read last, counted from 1.
  long long line_number() const { return line_number_; }
  // The number of the line longer than max_line where reading stopped; 0
  // when there was none.
  long long overlong_line() const { return overlong_line_; }
  // Whether that line holds a CR: then the input's lines likely end in CR alone.
  bool overlong_line_holds_cr() const { return overlong_holds_cr_; }
  // The number of the input's last line when it was read and has no line end
  // (an export cut off may end so); 0 otherwise.
  long long unended_line() const { return unended_line_; }
  // That line's text (empty when there is none). It stays where it was read
  // for as long as the reader: the input has ended, so nothing moves it.
  std::string_view unended_text() const { return unended_text_; }

 private:
  friend struct LineSearchAccess;  // io/line_search.hpp

  bool fill();  // false when the source has nothing more
  void allocate(std::size_t room);
  bool read_long_line(std::string_view& line);
  // The line whose end is the lowest bit of `ends`, the line feeds among the
  // 64 bytes from begin_ (either search finds them); else the long way.
  inline bool take_short_line(std::uint64_t ends, std::string_view& line);
  bool stop_at_overlong_line();
  // The line is `length` bytes before its LF (a CR before it is dropped).
  void take_line(std::string_view& line, std::size_t length, std::size_t consumed) {
    const char* const first = window_ + begin_;
    if (consumed > length && length > 0 && first[length - 1] == '\r') --length;
    line = std::string_view(first, length);
    begin_ += consumed;
    scanned_ = 0;
    ++line_number_;
  }

  ByteSource& source_;
  std::unique_ptr<char[]> storage_;
  // Page-aligned, inside storage_: up to a page of lead before the data (so
  // the next read lands aligned), room_ bytes of data, then line_padding more.
  char* window_ = nullptr;
  std::size_t room_;
  std::size_t misplacement_;
  std::uint64_t offset_ = 0;  // bytes read from the source so far
  std::size_t begin_ = 0;     // first unread byte
  std::size_t scanned_ = 0;   // bytes from begin_ known to hold no LF
  std::size_t end_ = 0;       // one past the last byte read
  bool exhausted_ = false;
  long long line_number_ = 0;
  long long overlong_line_ = 0;
  bool overlong_holds_cr_ = false;
  long long unended_line_ = 0;
  std::string_view unended_text_;
};

}  // namespace chansplit
