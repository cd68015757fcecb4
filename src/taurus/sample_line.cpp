#include "taurus/sample_line.hpp"

#include <bit>
#include <cstdint>
#include <cstring>

#include "io/line_search.hpp"
#include "io/simd.hpp"
#include "io/text.hpp"

#if CHANSPLIT_SSE2
#include <emmintrin.h>
#endif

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

namespace {

// Where the first misfit of a run of entries was stored, and its value as read.
struct MisfitTrace {
  const WholeSample* at = nullptr;
  double value = 0;
};

// A value as read goes into the store rounded; one that does not fit is kept
// saturated to WholeSample's range and, if it is the first, traced.
void store_value(double value, WholeSample* entry, MisfitTrace& trace) {
  if (sample_fits(value)) {
    *entry = static_cast<WholeSample>(round_half_away(value));
    return;
  }
  *entry = value > 0 ? INT32_MAX : INT32_MIN;  // NaN never comes from lenient reading
  if (trace.at == nullptr) trace = {entry, value};
}

void store_plain_line(std::string_view line, WholeSample* entries, int count, MisfitTrace& trace) {
  double values[5];
  parse_sample_line(line, values, count);
  for (int k = 0; k < count; ++k) store_value(values[k], entries + k, trace);
}

void note(SampleMisfit& misfit, const MisfitTrace& trace, const WholeSample* entries) {
  if (!misfit.found() && trace.at != nullptr) misfit = {trace.at - entries, trace.value};
}

#if CHANSPLIT_SSE2

constexpr std::uint64_t ones = 0x0101010101010101;

std::uint64_t load8(const char* p) {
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
std::uint32_t eight_digits(std::uint64_t word) {
  word = word * 10 + (word >> 8);
  constexpr std::uint64_t pairs_0_and_2 = 0x000000FF000000FF;
  constexpr std::uint64_t times_1e6_and_100 = (std::uint64_t{1'000'000} << 32) + 100;
  constexpr std::uint64_t times_1e4_and_1 = (std::uint64_t{10'000} << 32) + 1;
  word = ((word & pairs_0_and_2) * times_1e6_and_100 + ((word >> 16) & pairs_0_and_2) * times_1e4_and_1) >> 32;
  return static_cast<std::uint32_t>(word);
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
// digits come from the masks; up to eight digits are converted at once, and
// such a value always fits nine positions. Anything else goes the plain way.
[[gnu::always_inline]] inline void parse_masked_value(const char* text, const char* last, const LineMasks& masks,
                                                      int start, WholeSample* entry, MisfitTrace& trace) {
  int at = start + std::countr_zero(~masks.blanks >> start);
  const bool negative = text[at] == '-';
  at += negative | (text[at] == '+');
  const int digits = std::countr_zero(~masks.digits >> at);
  if (digits > 8 || digits == 0 || text[at + digits] == '.') {
    double value = 0;
    parse_lenient(text + start, last, value);  // fractions, long digit runs, no digits
    store_value(value, entry, trace);
    return;
  }
  const std::uint64_t word = (load8(text + at) - ones * '0') << (8 * (8 - digits));
  const auto magnitude = static_cast<WholeSample>(eight_digits(word));
  // Negated without a branch: the sign varies from sample to sample.
  const WholeSample flip = -static_cast<WholeSample>(negative);
  *entry = (magnitude ^ flip) - flip;
}

[[gnu::always_inline]] inline void parse_padded_line(std::string_view line, WholeSample* entries, int count,
                                                     MisfitTrace& trace) {
  if (line.size() >= short_line) {
    store_plain_line(line, entries, count, trace);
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
  parse_masked_value(text, last, masks, 0, entries, trace);
  for (int k = 1; k < count; ++k) {
    // Past the last comma the working text stays, and so does its value.
    if (commas != 0) {
      parse_masked_value(text, last, masks, std::countr_zero(commas) + 1, entries + k, trace);
      commas &= commas - 1;
    } else {
      entries[k] = entries[k - 1];  // a misfit copied is not the first one
    }
  }
}

#else

void parse_padded_line(std::string_view line, WholeSample* entries, int count, MisfitTrace& trace) {
  store_plain_line(line, entries, count, trace);
}

#endif

}  // namespace

void store_sample_line(std::string_view line, WholeSample* entries, int count, SampleMisfit& misfit) {
  MisfitTrace trace;
  store_plain_line(line, entries, count, trace);
  note(misfit, trace, entries);
}

void parse_padded_sample_line(std::string_view line, WholeSample* entries, int count, SampleMisfit& misfit) {
  MisfitTrace trace;
  parse_padded_line(line, entries, count, trace);
  note(misfit, trace, entries);
}

// The loop over a block's lines lives here, so that the parser is inlined
// into it and its constants stay in registers from line to line.
bool read_full_sample_lines(LineReader& input, WholeSample* entries, long long lines, SampleMisfit& misfit) {
  MisfitTrace trace;
  std::string_view line;
  WholeSample* entry = entries;
  bool complete = true;
  for (long long i = 0; i < lines; ++i, entry += 5) {
    if (!input.next_line(line)) {
      complete = false;
      break;
    }
    parse_padded_line(line, entry, 5, trace);
  }
  note(misfit, trace, entries);
  return complete;
}

}  // namespace chansplit
