/*
 * Reads numbers and names out of 8-bit text and turns that text into UTF-8 or a form fit for a
 * console. The functions keep no state between calls, and those that return a string_view return a
 * part of the caller's text, which must outlive it. The number readers take the longest number at
 * the front and never report an error: text without one gives 0. The UTF-8 converters share one
 * sequence check and one Windows-1252 encoder, so a byte counted as malformed by one is malformed
 * for all.
 */
#include "io/text.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#endif

namespace chansplit {

// An empty pattern is found at the start, so it gives 1, not the 0 of an absent one.
int search_text(std::string_view text, std::string_view pattern) {
  const auto at = text.find(pattern);
  return at == std::string_view::npos ? 0 : static_cast<int>(at) + 1;
}

std::string_view cut_text(std::string_view text, int position) {
  // Positions below 1 count as 1, so the subtraction cannot wrap to a huge offset.
  const auto from = static_cast<std::size_t>(position < 1 ? 0 : position - 1);
  return from >= text.size() ? std::string_view{} : text.substr(from);
}

std::string_view after_first(std::string_view text, char mark) {
  // For "Gain: 5" and ":" the search gives 5, and cutting at 6 leaves " 5" with its blank. Without
  // a mark, 0 + 1 cuts at the first character and keeps everything.
  return cut_text(text, search_text(text, std::string_view(&mark, 1)) + 1);
}

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

// Works on byte ranges rather than tolower, so the locale has no say and the bytes of a UTF-8
// sequence are left whole.
std::string ascii_lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower;
}

void append_escaped_byte(std::string& out, unsigned char byte, HexCase hex_case) {
  const char* const hex = hex_case == HexCase::lower ? "0123456789abcdef" : "0123456789ABCDEF";
  out += "\\x";
  // The high half comes first: 0x1b gives digit 1, then digit 11, "b".
  out += hex[byte >> 4];
  out += hex[byte & 15];
}

std::string escape_control_bytes(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (const char c : text) {
    // Where char is signed, a byte such as 0xE9 is negative and would pass the test for being
    // below 32; as unsigned it is kept as it stands.
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 32 && c != '\t') || byte == 127) {
      append_escaped_byte(shown, byte, HexCase::lower);
    } else {
      shown += c;
    }
  }
  return shown;
}

namespace {
// One comparison does for both ends: a character below '0' wraps to a large unsigned value, as "/"
// does to 255.
inline bool is_digit(char c) { return static_cast<unsigned char>(c - '0') < 10; }
}  // namespace

const char* parse_lenient(const char* p, const char* last, double& value) {
  while (p < last && is_blank(*p)) ++p;
  bool negative = false;
  if (p < last && (*p == '-' || *p == '+')) {
    negative = *p == '-';
    ++p;
  }
  const char* const digits = p;
  // Fast path: up to 19 digits fit a uint64_t, and converting that to double
  // rounds correctly, so plain integers never need the general parser.
  std::uint64_t whole = 0;
  const char* const fast_end = last - p > 19 ? p + 19 : last;
  while (p < fast_end && is_digit(*p)) whole = whole * 10 + static_cast<unsigned>(*p++ - '0');
  // The digit run has ended without a point, so whole holds all of it. A twentieth digit or a
  // point goes on to the general parser. An exponent is not read: "1e5" gives 1 and stops at the
  // "e".
  if (p == last || (!is_digit(*p) && *p != '.')) {
    const double v = static_cast<double>(whole);
    // The sign is applied to the double, so "-0" keeps its sign as -0.0.
    value = negative ? -v : v;
    return p;
  }
  // A fraction or a long digit run: find the number's extent, then let
  // from_chars round it correctly to the nearest double.
  while (p < last && is_digit(*p)) ++p;
  if (p < last && *p == '.') {
    ++p;
    while (p < last && is_digit(*p)) ++p;
  }
  double v = 0;
  // Starts after the sign, since from_chars takes no "+"; the sign is put back at the end.
  const auto [ptr, ec] = std::from_chars(digits, p, v, std::chars_format::fixed);
  if (ec == std::errc::result_out_of_range) {
    // Without an exponent only a huge integer part can overflow; a tiny
    // fraction underflows towards zero.
    const bool huge = std::find_if(digits, p, [](char c) { return c >= '1' && c <= '9'; }) < std::find(digits, p, '.');
    // The first nonzero digit decides: before the point the number was too large, after it, or
    // with none at all, it is zero.
    v = huge ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (ec != std::errc{}) {
    v = 0;  // a lone point
    // Nothing was read, so the stop goes back to before the point, though still after any blanks
    // and sign.
    p = digits;
  }
  value = negative ? -v : v;
  return p;
}

double round_half_away(double value) {
  const double whole = std::trunc(value);  // value - whole is exact
  // -2.5 truncates to -2, leaves 0.5 and becomes -3. For an infinity the difference is NaN, the
  // comparison fails and the infinity comes back unchanged.
  return std::fabs(value - whole) >= 0.5 ? whole + std::copysign(1.0, value) : whole;
}

double lenient_value(std::string_view text) {
  double value = 0;
  parse_lenient(text.data(), text.data() + text.size(), value);
  return value;
}

long long whole_value(std::string_view text, bool* has_digits) {
  std::size_t i = 0;
  while (i < text.size() && is_blank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  constexpr long long limit = std::numeric_limits<long long>::max();
  long long value = 0;
  if (has_digits != nullptr) *has_digits = i < text.size() && is_digit(text[i]);
  for (; i < text.size() && is_digit(text[i]); ++i) {
    const int digit = text[i] - '0';
    // Tests before multiplying, as signed overflow is undefined. With 922337203685477580 so far, a
    // 7 still fits exactly and an 8 gives limit; once there, further digits leave it there.
    value = value > (limit - digit) / 10 ? limit : value * 10 + digit;
  }
  // Negative numbers therefore stop at -limit, one above the type's minimum.
  return negative ? -value : value;
}

namespace {

// Windows-1252 from 0x80 to 0x9F; 0 where the code page defines no character.
constexpr char16_t windows_1252_high[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                            0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                            0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                            0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

}  // namespace

char32_t windows_1252_character(unsigned char byte) {
  return byte >= 0x80 && byte < 0xa0 ? windows_1252_high[byte - 0x80] : byte;
}

namespace {

void append_windows_1252(std::string& utf8, unsigned char byte) {
  char32_t code = windows_1252_character(byte);
  // The table's 0 means undefined, but a real zero byte also gives 0 and must stay as it is.
  if (code == 0 && byte != 0) code = byte;
  if (code < 0x80) {
    utf8 += static_cast<char>(code);
  } else if (code < 0x800) {
    utf8 += static_cast<char>(0xc0 | (code >> 6));
    utf8 += static_cast<char>(0x80 | (code & 0x3f));
  } else {
    // Three bytes are enough, as the table's entries are 16 bits wide: 0x80 becomes U+20AC,
    // written E2 82 AC.
    utf8 += static_cast<char>(0xe0 | (code >> 12));
    utf8 += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
    utf8 += static_cast<char>(0x80 | (code & 0x3f));
  }
}

}  // namespace

std::string windows_1252_to_utf8(std::string_view text) {
  std::string utf8;
  utf8.reserve(text.size());
  for (const char c : text) append_windows_1252(utf8, static_cast<unsigned char>(c));
  return utf8;
}

namespace {

// The length of the well-formed UTF-8 sequence at text[i], 0 where none
// starts there. The lead byte gives the length and the range of the second
// byte, which excludes overlong forms, surrogates and code points past
// U+10FFFF.
std::size_t utf8_sequence_length(std::string_view text, std::size_t i) {
  // The caller must pass an i inside the text, as the lead byte is read unchecked.
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xbf;
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    if (lead == 0xe0) low = 0xa0;
    if (lead == 0xed) high = 0x9f;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    if (lead == 0xf0) low = 0x90;
    if (lead == 0xf4) high = 0x8f;
  } else {
    // Continuation bytes, C0 and C1, and F5 upwards cannot start a sequence.
    return 0;
  }
  // The length is tested first, so a sequence cut off by the text's end is refused before its
  // missing bytes are read.
  if (text.size() - i < length || byte(i + 1) < low || byte(i + 1) > high) return 0;
  for (std::size_t k = 2; k < length; ++k)
    if ((byte(i + k) & 0xc0) != 0x80) return 0;
  return length;
}

}  // namespace

bool is_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = utf8_sequence_length(text, i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

std::string utf8_or_windows_1252(std::string_view text) {
  std::string utf8;
  utf8.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = utf8_sequence_length(text, i);
    if (length == 0) {
      append_windows_1252(utf8, static_cast<unsigned char>(text[i]));
      // Only one byte is passed over, so a good sequence right after a bad byte is still
      // recognised.
      ++i;
    } else {
      utf8.append(text, i, length);
      i += length;
    }
  }
  return utf8;
}

std::string path_to_utf8(std::string_view path) {
#ifdef _WIN32
  // MultiByteToWideChar takes an int length and fails on 0, so neither case may reach it.
  if (path.empty() || path.size() > 0x7fffffff) return utf8_or_windows_1252(path);
  const int length = static_cast<int>(path.size());
  // The first call only measures. The flag makes it fail on bytes the code page does not define,
  // rather than replace them, and the fallback then reads the path.
  const int wide_length = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, path.data(), length, nullptr, 0);
  if (wide_length <= 0) return utf8_or_windows_1252(path);
  std::wstring wide(static_cast<std::size_t>(wide_length), L'\0');
  MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, path.data(), length, wide.data(), wide_length);
  const int utf8_length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), wide_length, nullptr, 0, nullptr, nullptr);
  if (utf8_length <= 0) return utf8_or_windows_1252(path);
  std::string utf8(static_cast<std::size_t>(utf8_length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), wide_length, utf8.data(), utf8_length, nullptr, nullptr);
  return utf8;
#else
  return utf8_or_windows_1252(path);
#endif
}

bool ends_in_txt(std::string_view name) {
  if (name.size() < 4) return false;
  const std::string_view tail = name.substr(name.size() - 4);
  // Setting bit 0x20 turns "T" (0x54) into "t" (0x74), and no other byte but "t" itself gives that
  // value; the same holds for "x".
  return tail[0] == '.' && (tail[1] | 0x20) == 't' && (tail[2] | 0x20) == 'x' && (tail[3] | 0x20) == 't';
}

}  // namespace chansplit
