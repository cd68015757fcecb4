#include "taurus/sample_line.hpp"

#include <bit>
#include <cstdint>
#include <cstring>

#include "run/text.hpp"

namespace chansplit {
namespace {

// Eight bytes at a time: blanks and digits are found with bit operations
// rather than a branch per character, since the branches are what mispredict
// on lines whose numbers vary in width.
constexpr std::uint64_t ones = 0x0101010101010101;
constexpr std::uint64_t high_bits = 0x8080808080808080;

std::uint64_t load8(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, 8);
  return word;
}

// The high bit of every byte of x that is not zero.
std::uint64_t nonzero_bytes(std::uint64_t x) { return (((x & ~high_bits) + ~high_bits) | x) & high_bits; }

std::uint64_t nonblank_bytes(std::uint64_t word) {
  return nonzero_bytes(word ^ (ones * ' ')) & nonzero_bytes(word ^ (ones * '\t'));
}

// A byte is a digit when its high nibble is 3 and adding 6 keeps it so. A
// carry out of a byte (from bytes 0xFA and up) only disturbs bytes after that
// non-digit, which never matter: only the leading digits are used.
std::uint64_t nondigit_bytes(std::uint64_t word) {
  constexpr std::uint64_t high_nibbles = ones * 0xF0;
  const std::uint64_t high = (word & high_nibbles) ^ (ones * '0');
  const std::uint64_t low = ((word + ones * 6) & high_nibbles) ^ (ones * '0');
  return nonzero_bytes(high | low);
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

// One value of the working text. Anything but up to eight digits after blanks
// and a sign (a fraction, a long digit run, the last few bytes of a line) goes
// to the plain reader, so every value reads exactly as lenient_value has it.
const char* parse_value(const char* first, const char* last, double& value) {
  if constexpr (std::endian::native != std::endian::little) return parse_lenient(first, last, value);
  if (last - first < 8) return parse_lenient(first, last, value);
  const std::uint64_t nonblank = nonblank_bytes(load8(first));
  const char* p = first + (std::countr_zero(nonblank) >> 3);
  if (nonblank == 0 || last - p < 9) return parse_lenient(first, last, value);
  const bool negative = *p == '-';
  p += negative | (*p == '+');
  const std::uint64_t word = load8(p);
  const std::uint64_t nondigit = nondigit_bytes(word);
  const int digits = std::countr_zero(nondigit) >> 3;
  if (nondigit == 0 || p[digits] == '.') return parse_lenient(first, last, value);
  const std::uint64_t shifted = digits == 0 ? 0 : (word - ones * '0') << (8 * (8 - digits));
  // The sign goes in as a bit: a branch on it would mispredict half the time.
  const auto magnitude = std::bit_cast<std::uint64_t>(static_cast<double>(eight_digits(shifted)));
  value = std::bit_cast<double>(magnitude | std::uint64_t{negative} << 63);
  return p + digits;
}

}  // namespace

void parse_sample_line(std::string_view line, double* entries, int count) {
  const char* p = line.data();
  const char* const last = p + line.size();
  for (int k = 0; k < count; ++k) {
    p = parse_value(p, last, entries[k]);
    const char* comma = p < last && *p == ',' ? p
                        : static_cast<const char*>(std::memchr(p, ',', static_cast<std::size_t>(last - p)));
    if (comma == nullptr) {
      for (int rest = k + 1; rest < count; ++rest) entries[rest] = entries[k];
      return;
    }
    p = comma + 1;
  }
}

}  // namespace chansplit
