#include "output/sample_field.hpp"

#include <bit>
#include <cstdint>
#include <cstring>

#include "io/simd.hpp"
#include "output/sample_field_paths.hpp"

namespace chansplit {
namespace {

constexpr char digit_pairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";
// The first n bytes of a word set to ones, for n from 0 to 8.
constexpr std::uint64_t leading_bytes[9] = {
    0, 0xFF, 0xFFFF, 0xFFFFFF, 0xFFFFFFFF, 0xFFFFFFFFFF, 0xFFFFFFFFFFFF, 0xFFFFFFFFFFFFFF, ~std::uint64_t{0}};

// Writes a field from its nine digits with leading zeros (the first eight as
// characters in head, first lowest, and the ninth): leading zeros become
// blanks (the ninth digit always stays), and a minus sign replaces the blank
// in front of the first digit. Returns the position after the field.
char* put_field(std::uint64_t head, char ninth, bool negative, char* out) {
  // Bit 7 of each byte of nonzero is set where head's byte is not '0': for a
  // byte x of zero_diff, (x & 0x7F) + 0x7F reaches bit 7 when the low seven
  // bits are not all zero (and never carries out of the byte), the | adds
  // x's own bit 7.
  const std::uint64_t zero_diff = head ^ 0x3030303030303030;
  const std::uint64_t nonzero =
      (((zero_diff & 0x7F7F7F7F7F7F7F7F) + 0x7F7F7F7F7F7F7F7F) | zero_diff) & 0x8080808080808080;
  const int zeros = std::countr_zero(nonzero) >> 3;  // 8 when all eight are '0'
  const std::uint64_t blank_mask = leading_bytes[zeros];
  head = (head & ~blank_mask) | (0x2020202020202020 & blank_mask);
  // A negative sample has at most eight digits, so zeros is at least 1 there.
  head ^= static_cast<std::uint64_t>(negative) * (std::uint64_t{'-' ^ ' '} << (8 * ((zeros - 1) & 7)));
  std::memcpy(out, &head, 8);
  out[8] = ninth;
  out[9] = '.';
  return out + 10;
}

std::uint64_t next_pair(std::uint64_t& y) {
  y = (y & 0xFFFFFFFF) * 100;
  std::uint16_t pair;
  std::memcpy(&pair, digit_pairs + 2 * (y >> 32), 2);
  return pair;
}

}  // namespace

// The field is built in registers with no branch on the value: signs and
// widths vary from sample to sample, so branches would mispredict, and byte
// stores read back as a word would stall.
char* sample_picture(WholeSample sample, char* out) {
  static_assert(std::endian::native == std::endian::little);
  const bool negative = sample < 0;
  const auto u = static_cast<std::uint32_t>(negative ? -sample : sample);  // below 10^9

  // Nine digits with leading zeros: characters 1-8 in head, the ninth in
  // tail. y is u / 10^8 in 32.32 fixed point, from by_1e8: for u < 10^9,
  // u * by_1e8 >> 25 is at most 1 unit
  // (of 2^-32) below the exact u * 2^32 / 10^8 and at most 8 above it, so
  // with the + 1 it is 0 to 9 units high. Each step multiplies the fraction
  // by 100 and takes the next two digits off the top; the error grows with
  // it to at most 9 * 10^8 / 2^32 < 0.21 of the last digit, and since every
  // exact intermediate is a whole number of digits, no digit ever comes out
  // one too high. Exact for every u below 10^9 (tests/exhaustive_test.cpp).
  std::uint64_t y = (u * std::uint64_t{by_1e8} >> 25) + 1;
  std::uint64_t head = '0' + (y >> 32);
  head |= next_pair(y) << 8;
  head |= next_pair(y) << 24;
  head |= next_pair(y) << 40;
  const std::uint64_t last_pair = next_pair(y);
  head |= last_pair << 56;
  const char tail = static_cast<char>(last_pair >> 8);

  return put_field(head, tail, negative, out);
}

namespace {

// Each path writes all `lines` lines: its kernel the whole groups it takes,
// the next narrower path the rest.
char* put_lines_plain(const WholeSample* samples, long long lines, char* out) {
  for (long long i = 0; i < lines; ++i) {
    out = sample_picture(samples[i], out);
    for (char c : line_end) *out++ = c;
  }
  return out;
}

using PutLines = char* (*)(const WholeSample* samples, long long lines, char* out);

// A kernel that takes whole groups of `group` lines, and the path that
// writes the rest.
template <PutLines kernel, long long group, PutLines rest>
char* put_all_lines(const WholeSample* samples, long long lines, char* out) {
  out = kernel(samples, lines, out);
  const long long done = lines / group * group;
  return rest(samples + done, lines - done, out);
}

#if CHANSPLIT_SSE2
constexpr PutLines put_all_lines_sse2 = put_all_lines<put_lines_sse2, 4, put_lines_plain>;
#endif
#if CHANSPLIT_RUNTIME_PATHS
constexpr PutLines put_all_lines_avx2 = put_all_lines<put_lines_avx2, 8, put_all_lines_sse2>;
#endif

// Indexed by VectorPath. A path this build lacks is never active; it stands
// here as the plain one.
constexpr PutLines line_writers[vector_path_count] = {
    put_lines_plain,
#if CHANSPLIT_SSE2
    put_all_lines_sse2,
#else
    put_lines_plain,
#endif
#if CHANSPLIT_RUNTIME_PATHS
    put_all_lines_avx2,
#else
    put_lines_plain,
#endif
};

}  // namespace

char* put_sample_lines(const WholeSample* samples, long long count, char* out) {
  return line_writers[static_cast<int>(active_path())](samples, count, out);
}

void write_sample_lines(OutputFile& file, const WholeSample* samples, long long count) {
  const PutLines put_lines = line_writers[static_cast<int>(active_path())];
  constexpr long long lines_per_block = (OutputFile::max_reserve - 16) / sample_line_size;
  while (count > 0) {
    const long long lines = count < lines_per_block ? count : lines_per_block;
    // 16 bytes of slack: the last field's 16-byte store runs past its line.
    char* const block = file.reserve(static_cast<std::size_t>(lines * sample_line_size) + 16);
    char* const end = put_lines(samples, lines, block);
    file.wrote(static_cast<std::size_t>(end - block));
    samples += lines;
    count -= lines;
  }
}

}  // namespace chansplit
