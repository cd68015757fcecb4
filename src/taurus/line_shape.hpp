// The scalar half of the sample-line fast paths, the same for every path and
// compiled in every build: a line's bytes as bit masks, line_shape (whether
// the line has the recorder's usual shape, which decides when a fast path may
// store it), and the values of the digit runs read off the masks. The vector
// kernels (sample_line_sse2.cpp, sample_line_avx2.cpp) only find the masks
// faster; line_masks finds them a byte at a time.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "taurus/whole_sample.hpp"

namespace chansplit {

// Lines shorter than this may take a fast path: one 64-bit mask covers them.
inline constexpr std::size_t short_line = 64;

// Bit i of each mask describes byte i of a line shorter than short_line.
struct LineMasks {
  std::uint64_t digits = 0;
  std::uint64_t commas = 0;
  std::uint64_t minus = 0;
  std::uint64_t others = 0;  // none of these and no space (a tab or a '+' sends the line the plain way)

  // What the vector compares found over whole parts, cut to the line's
  // `size` bytes (what lies past the line is not its); `known` marks the
  // bytes that matched any class, spaces included.
  [[gnu::always_inline]] void keep_line(std::size_t size, std::uint64_t known) {
    const std::uint64_t line = (std::uint64_t{1} << size) - 1;
    digits &= line;
    commas &= line;
    minus &= line;
    others = line & ~known;
  }
};

// The masks of a line, a byte at a time, as the vector kernels find them. A
// line of short_line bytes or more, which no fast path takes, gets every bit
// of `others`, so that line_shape sends it the plain way too.
LineMasks line_masks(std::string_view line);

// What line_shape finds: whether the line has the usual shape, and a bit at
// the first digit of every digit run.
struct LineShape {
  bool usual = false;
  std::uint64_t starts = 0;
};

// Whether the line has the shape the recorder writes, "v, v, v, v, v,":
// each of the first four commas closes a working text of spaces, an
// optional minus sign and one run of at most eight digits, then spaces; the
// fifth value is the only digit run after the fourth comma, at most one
// comma follows it, and the line holds nothing but digits, commas, minus
// signs and spaces. Such a line holds exactly five plain numbers, its five
// digit runs, each fits nine positions, and after the fifth value's comma
// stand only blanks.
[[gnu::always_inline]] inline LineShape line_shape(const LineMasks& masks) {
  const std::uint64_t digits = masks.digits;
  const std::uint64_t starts = digits & ~(digits << 1);
  // Nine digits in a row: bit i set where bytes i to i + 8 are all digits.
  const std::uint64_t two = digits & (digits >> 1);
  const std::uint64_t four = two & (two >> 2);
  const std::uint64_t nine = four & (four >> 4) & (digits >> 8);
  // A minus sign must stand right before a digit (so none follows a blank
  // before a comma, and none follows another).
  const std::uint64_t lone_signs = (masks.minus << 1) & ~digits;
  // The first four commas, and the bytes up to the fourth.
  std::uint64_t fourth = masks.commas;
  fourth &= fourth - 1;
  fourth &= fourth - 1;
  fourth &= fourth - 1;
  const std::uint64_t head = fourth ^ (fourth - 1);  // every bit when there is no fourth comma
  // Runs and commas alternate up to the fourth comma, a run first: then
  // commas - runs sets exactly the bytes from each run's start to its comma,
  // which hold every run start and no comma. A second run before a comma, a
  // comma without a run or a comma first all leave a start out or a comma in.
  const std::uint64_t head_starts = starts & head;
  const std::uint64_t head_commas = masks.commas & head;
  const std::uint64_t spans = head_commas - head_starts;
  // The fifth working text: no comma before its run, no second run (a
  // minus sign stands only before a run) and no second comma after it.
  const std::uint64_t fifth = starts & ~head;
  const std::uint64_t before_fifth = (fifth & (0 - fifth)) - 1;
  const std::uint64_t tail_commas = masks.commas & ~head;
  const std::uint64_t faults = masks.others | lone_signs | nine | (spans & head_commas) |
                               ((spans & head_starts) ^ head_starts) | (tail_commas & before_fifth) |
                               (fifth & (fifth - 1)) | (tail_commas & (tail_commas - 1));
  return {.usual = faults == 0 && fourth != 0 && fifth != 0, .starts = starts};
}

inline std::uint64_t load8(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, 8);
  return word;
}

// The value of up to eight digits d0..d7 (bytes already less '0', first digit
// lowest) standing in the top bytes of the word, zero bytes below them.
// 1. word * 10 + (word >> 8) puts 10 * d(i) + d(i+1) in byte i; each is at
//    most 99, so no byte carries into the next. Bytes 0, 2, 4, 6 now hold the
//    pairs p0..p3 (the odd bytes hold overlapping pairs, masked off below).
// 2. Bytes 0 and 4 (p0, p2) times 10^6 * 2^32 + 100 give 10^6 * p0 + 100 * p2
//    in the upper 32 bits; bytes 2 and 6 (p1, p3) times 10^4 * 2^32 + 1 give
//    10^4 * p1 + p3 there. The lower halves (100 * p0 + ..., at most 9999)
//    cannot carry into them, and the sum is below 10^8 < 2^32.
[[gnu::always_inline]] inline std::uint32_t eight_digits(std::uint64_t word) {
  word = word * 10 + (word >> 8);
  constexpr std::uint64_t pairs_0_and_2 = 0x000000FF000000FF;
  constexpr std::uint64_t times_1e6_and_100 = (std::uint64_t{1'000'000} << 32) + 100;
  constexpr std::uint64_t times_1e4_and_1 = (std::uint64_t{10'000} << 32) + 1;
  word = ((word & pairs_0_and_2) * times_1e6_and_100 + ((word >> 16) & pairs_0_and_2) * times_1e4_and_1) >> 32;
  return static_cast<std::uint32_t>(word);
}

// The number of digits in the run that starts at byte `start`: 1 to 8 on a
// line of the usual shape.
[[gnu::always_inline]] inline int run_digits(const LineMasks& masks, int start) {
  return std::countr_zero(~(masks.digits >> start));
}

// The next `count` digit runs (from the lowest bit of starts) as samples,
// each in a 64-bit word (load8 reads past the line's end into its padding).
[[gnu::always_inline]] inline void store_runs(const char* text, const LineMasks& masks, std::uint64_t starts,
                                              WholeSample* entries, int count) {
  const std::uint64_t minus_before = masks.minus << 1;  // bit i: a minus sign right before byte i
  for (int k = 0; k < count; ++k) {
    const int start = std::countr_zero(starts);
    starts &= starts - 1;
    // The digits moved to the top bytes; what followed them drops off. Bytes
    // below '0' past the digits borrow only from higher bytes.
    constexpr std::uint64_t ones = 0x0101010101010101;
    const std::uint64_t word = (load8(text + start) - ones * '0') << (8 * (8 - run_digits(masks, start)));
    const auto magnitude = static_cast<WholeSample>(eight_digits(word));
    // Negated without a branch: the sign varies from sample to sample.
    const WholeSample flip = -static_cast<WholeSample>((minus_before >> start) & 1);
    entries[k] = (magnitude ^ flip) - flip;
  }
}

}  // namespace chansplit
