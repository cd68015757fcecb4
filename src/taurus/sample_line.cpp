#include "taurus/sample_line.hpp"

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "io/text.hpp"
#include "taurus/block_header.hpp"

namespace chansplit {

// The plain path, for any line: each value as lenient_value reads it.
void parse_sample_line(std::string_view line, double* entries, int count) {
  const char* p = line.data();
  const char* const last = p + line.size();
  for (int k = 0; k < count; ++k) {
    p = parse_lenient(p, last, entries[k]);
    const char* comma = p < last && *p == ',' ? p
                        : static_cast<const char*>(std::memchr(p, ',', static_cast<std::size_t>(last - p)));
    if (comma == nullptr) {
      for (int rest = k + 1; rest < count; ++rest) entries[rest] = entries[k];
      return;
    }
    p = comma + 1;
  }
}

#if defined(__SSE2__)

namespace {

constexpr std::uint64_t ones = 0x0101010101010101;

std::uint64_t load8(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, 8);
  return word;
}

// The value of up to eight digit bytes (already less '0') placed in the top
// bytes of the word, first digit lowest.
std::uint32_t eight_digits(std::uint64_t value) {
  value = value * 10 + (value >> 8);
  value = (((value & 0x000000FF000000FF) * 0x000F424000000064) +
           (((value >> 16) & 0x000000FF000000FF) * 0x0000271000000001)) >>
          32;
  return static_cast<std::uint32_t>(value);
}

// Lines shorter than this take the fast path: one 64-bit mask covers them.
constexpr std::size_t short_line = 64;

// Bit i of each mask describes byte i of a line shorter than 64 bytes.
struct LineMasks {
  std::uint64_t commas = 0;
  std::uint64_t blanks = 0;
  std::uint64_t digits = 0;
};

template <int parts>
[[gnu::always_inline]] inline LineMasks classify(const char* text, std::size_t size) {
  LineMasks masks;
  const __m128i comma = _mm_set1_epi8(',');
  const __m128i space = _mm_set1_epi8(' ');
  const __m128i tab = _mm_set1_epi8('\t');
  // A digit d, moved by 128 - '0', is the only byte below -128 + 10 when compared signed.
  const __m128i digit_shift = _mm_set1_epi8(static_cast<char>(128 - '0'));
  const __m128i digit_limit = _mm_set1_epi8(static_cast<char>(-128 + 10));
  for (int part = 0; part < parts; ++part) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + 16 * part));
    const auto bits = [part](__m128i match) {
      return static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(match))) << (16 * part);
    };
    masks.commas |= bits(_mm_cmpeq_epi8(bytes, comma));
    masks.blanks |= bits(_mm_or_si128(_mm_cmpeq_epi8(bytes, space), _mm_cmpeq_epi8(bytes, tab)));
    masks.digits |= bits(_mm_cmplt_epi8(_mm_add_epi8(bytes, digit_shift), digit_limit));
  }
  const std::uint64_t line = (std::uint64_t{1} << size) - 1;  // what lies past the line is not its
  masks.commas &= line;
  masks.blanks &= line;
  masks.digits &= line;
  return masks;
}

// The value whose working text begins at byte `start`. Blanks, sign and
// digits come from the masks; up to eight digits are converted at once.
[[gnu::always_inline]] inline void parse_masked_value(const char* text, const char* last, const LineMasks& masks,
                                                      int start, double& value) {
  int at = start + std::countr_zero(~masks.blanks >> start);
  const bool negative = text[at] == '-';
  at += negative | (text[at] == '+');
  const int digits = std::countr_zero(~masks.digits >> at);
  if (digits > 8 || digits == 0 || text[at + digits] == '.') {
    parse_lenient(text + start, last, value);  // fractions, long digit runs, no digits
    return;
  }
  const std::uint64_t word = (load8(text + at) - ones * '0') << (8 * (8 - digits));
  const auto magnitude = std::bit_cast<std::uint64_t>(static_cast<double>(eight_digits(word)));
  // The sign goes in as a bit: a branch on it would mispredict half the time.
  value = std::bit_cast<double>(magnitude | std::uint64_t{negative} << 63);
}

[[gnu::always_inline]] inline void parse_padded_line(std::string_view line, double* entries, int count) {
  if (line.size() >= short_line) {
    parse_sample_line(line, entries, count);
    return;
  }
  const char* const text = line.data();
  const char* const last = text + line.size();
  // Most lines fit in three of the four 16-byte parts.
  const LineMasks masks = line.size() <= 48 ? classify<3>(text, line.size()) : classify<4>(text, line.size());

  // Each value's working text begins at the line or after a comma. With the
  // commas known up front the values do not depend on each other, so the
  // processor parses them side by side.
  std::uint64_t commas = masks.commas;
  double value = 0;
  parse_masked_value(text, last, masks, 0, value);
  entries[0] = value;
  for (int k = 1; k < count; ++k) {
    // Past the last comma the working text stays, and so does its value.
    if (commas != 0) {
      parse_masked_value(text, last, masks, std::countr_zero(commas) + 1, value);
      commas &= commas - 1;
    }
    entries[k] = value;
  }
}

}  // namespace

#else

namespace {
void parse_padded_line(std::string_view line, double* entries, int count) { parse_sample_line(line, entries, count); }
}  // namespace

#endif

void parse_padded_sample_line(std::string_view line, double* entries, int count) {
  parse_padded_line(line, entries, count);
}

namespace {

// Whether the line may hold a colon; only such a line can be a block header.
// A line shorter than 64 bytes is tested with its next 64 bytes, which the
// reader's padding keeps readable: the bytes past its end belong to the
// lines after it, and a colon there only sends the line to the full test.
[[gnu::always_inline]] inline bool may_hold_colon(std::string_view line) {
#if defined(__SSE2__)
  if (line.size() < 64) {
    const __m128i colon = _mm_set1_epi8(':');
    const auto part = [&](int i) {
      return _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(line.data() + 16 * i)), colon);
    };
    return _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(part(0), part(1)), _mm_or_si128(part(2), part(3)))) != 0;
  }
#endif
  return std::memchr(line.data(), ':', line.size()) != nullptr;
}

}  // namespace

// The loop over a block's lines lives here, so that the parser is inlined
// into it and its constants stay in registers from line to line.
bool read_full_sample_lines(LineReader& input, double* entries, long long lines, std::string_view& header) {
  std::string_view line;
  for (long long i = 0; i < lines; ++i, entries += 5) {
    if (!input.read_line(line)) return false;
    // A sample line holds no colon and a block header does, so only a line
    // with a colon needs the full test.
    if (may_hold_colon(line) && is_block_header(line)) [[unlikely]] {
      header = line;
      return false;
    }
    parse_padded_line(line, entries, 5);
  }
  return true;
}

}  // namespace chansplit
