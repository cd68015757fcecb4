// Text helpers shared by the whole program: the export is 8-bit text, read and
// written line by line. Numbers become text in io/number_text.hpp.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace chansplit {

// The export's values are read by cutting a line at a mark: search_text
// finds the mark's position, counted from 1 and 0 when absent, and cut_text
// keeps the text from a position on (empty past its end). Cutting at the
// found position plus 1 gives what follows the mark and, without one, the
// whole text: after_first does that, and is the only user of the two.
int search_text(std::string_view text, std::string_view pattern);
std::string_view cut_text(std::string_view text, int position);

// What follows the first occurrence of mark, or the whole text when it has
// none: a header line's value after its ":", a time line's fields.
std::string_view after_first(std::string_view text, char mark);

inline bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim_blanks(std::string_view text);

// The text with A-Z as a-z; other bytes stay as they are.
std::string ascii_lower(std::string_view text);

// The case of the hex digits in \xNN, chosen by what shows the text.
enum class HexCase {
  // Console messages: the form Python's repr and hexdump -C show a byte in
  // ("\x1b", 1b), so a byte in a message reads as those tools show it.
  lower,
  // The picture's labels: set among lower-case words in a proportional font,
  // the capitals keep a code such as "\x1B" from reading as part of a word.
  upper,
};

// Appends the byte as \xNN: the one writer of that form.
void append_escaped_byte(std::string& out, unsigned char byte, HexCase hex_case);

// The text with every byte below 32 but the tab, and 127, written as \xNN
// (HexCase::lower), so that bytes from an export or a typed name cannot
// drive the terminal that shows them.
std::string escape_control_bytes(std::string_view text);

// The first byte below 32 but the tab, or 127, in the text: a line break or
// a terminal's escape that no line of a parameter file can hold.
std::optional<char> control_byte(std::string_view text);

// Rounds half away from zero, exactly: not every C library's round gets
// 0.49999999999999994 right.
double round_half_away(double value);

// The number a text begins with: leading blanks, an optional sign, digits and
// an optional point with further digits. No exponent. Anything else gives 0.
double lenient_value(std::string_view text);

// As lenient_value over [first, last), also giving where the number stopped:
// the sample parser's plain path and its fallback for fractions.
const char* parse_lenient(const char* first, const char* last, double& value);

// The integer a text begins with, after leading blanks; an optional sign, then
// digits up to the first other character. No digits gives 0. Saturates instead
// of overflowing. has_digits, when given, tells whether there were any.
long long whole_value(std::string_view text, bool* has_digits = nullptr);

// The Unicode character of a byte read as Windows-1252 (below 0x80 the byte
// itself, 0xA0-0xFF as in Latin-1); 0 for the five bytes it leaves undefined.
char32_t windows_1252_character(unsigned char byte);

// 8-bit text read as Windows-1252, in UTF-8; an undefined byte becomes the
// character of its own number (0x81 gives U+0081), as Latin-1 reads it.
std::string windows_1252_to_utf8(std::string_view text);

// Whether the text is well-formed UTF-8: no stray continuation byte, no
// overlong form, no surrogate, nothing beyond U+10FFFF.
bool is_utf8(std::string_view text);

// The text as UTF-8, sequence by sequence: every well-formed UTF-8 sequence
// (as is_utf8 takes them) as it stands, a name from a system that writes
// UTF-8; every other byte read as Windows-1252, an export's 8-bit text. So
// a message that holds both reads right in each part.
std::string utf8_or_windows_1252(std::string_view text);

// A path as UTF-8. On Windows the program's paths are in the ANSI code page
// (the C runtime's file names), and are read from it; elsewhere as
// utf8_or_windows_1252 reads any text.
std::string path_to_utf8(std::string_view path);

// Whether a file name ends in ".txt", in any case.
bool ends_in_txt(std::string_view name);

}  // namespace chansplit
