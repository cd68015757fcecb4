#include "taurus/sample_line.hpp"

#include <bit>
#include <cstdint>
#include <cstring>

#include "io/line_search.hpp"
#include "io/simd.hpp"
#include "io/text.hpp"
#include "taurus/block_header.hpp"
#include "taurus/sample_line_check.hpp"

#if CHANSPLIT_SSE2
#include <emmintrin.h>
#endif
#if CHANSPLIT_RUNTIME_PATHS
#include <immintrin.h>
#endif

namespace chansplit {

// The plain path, for any line: each value as lenient_value reads it.
void parse_sample_line(std::string_view line, double* entries, int count) {
  const char* p = line.data();
  const char* const last = p + line.size();
  for (int k = 0; k < count; ++k) {
    p = parse_lenient(p, last, entries[k]);
    const char* comma =
        p < last && *p == ',' ? p : static_cast<const char*>(std::memchr(p, ',', static_cast<std::size_t>(last - p)));
    if (comma == nullptr) {
      for (int rest = k + 1; rest < count; ++rest) entries[rest] = entries[k];
      return;
    }
    p = comma + 1;
  }
}

namespace {

// What a run of entries leaves for the messages: where the first misfit was
// stored and its value as read, and the lines not as their block says, with
// where the first of them was stored.
struct LineTrace {
  const WholeSample* at = nullptr;
  double value = 0;
  long long faulty_lines = 0;
  const WholeSample* fault_at = nullptr;
  LineFault first_fault;

  void note_fault(const WholeSample* entries, const LineFault& fault) {
    if (faulty_lines++ > 0) return;
    fault_at = entries;
    first_fault = fault;
  }
};

// A value as read goes into the store rounded; one that does not fit is kept
// saturated to WholeSample's range and, if it is the first, traced.
void store_value(double value, WholeSample* entry, LineTrace& trace) {
  if (sample_fits(value)) {
    *entry = static_cast<WholeSample>(round_half_away(value));
    return;
  }
  *entry = value > 0 ? INT32_MAX : INT32_MIN;  // NaN never comes from lenient reading
  if (trace.at == nullptr) {
    trace.at = entry;
    trace.value = value;
  }
}

void store_plain_line(std::string_view line, WholeSample* entries, int count, LineTrace& trace) {
  double values[5];
  parse_sample_line(line, values, count);
  for (int k = 0; k < count; ++k) store_value(values[k], entries + k, trace);
  // Only lines off the usual shape come here, so only they pay for the check.
  const LineFault fault = check_sample_line(line, count);
  if (fault.found_fault()) [[unlikely]]
    trace.note_fault(entries, fault);
}

// A line not of the recorder's sample shape goes by the plain rule, unless it
// is a block header: no sample line holds "StnLocChn:", so that line ends the
// block's sample lines and opens the next block. Lines of the usual shape hold
// no colon, so the test costs nothing on the fast paths.
[[gnu::always_inline]] inline bool store_unusual_line(std::string_view line, WholeSample* entries, LineTrace& trace,
                                                      std::string_view& header) {
  if (is_block_header(line)) [[unlikely]] {
    header = line;
    return false;
  }
  store_plain_line(line, entries, 5, trace);
  return true;
}

// `entries` is where the run's first line was stored; its lines fill five entries each.
void note(SampleMisfit& misfit, SampleLineFaults& faults, const LineTrace& trace, const WholeSample* entries) {
  if (trace.at != nullptr) misfit.keep_first({trace.at - entries, trace.value});
  if (trace.faulty_lines > 0) {
    faults.add(
        {.lines = trace.faulty_lines, .first_index = (trace.fault_at - entries) / 5, .first = trace.first_fault});
  }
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

// Bit i of each mask describes byte i of a line shorter than 64 bytes; the
// vector paths differ only in how they find them.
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

// Whether the line has the shape the recorder writes, "v, v, v, v, v,":
// each of the first four commas closes a working text of spaces, an
// optional minus sign and one run of at most eight digits, then spaces; the
// fifth value is the only digit run after the fourth comma, at most one
// comma follows it, and the line holds nothing but digits, commas, minus
// signs and spaces. Such a line holds exactly five plain numbers, its five
// digit runs, and each fits nine positions. `starts` has a bit at the first
// digit of every run.
[[gnu::always_inline]] inline bool usual_shape(const LineMasks& masks, std::uint64_t starts) {
  const std::uint64_t digits = masks.digits;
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
  return faults == 0 && fourth != 0 && fifth != 0;
}

// The next `count` digit runs (from the lowest bit of starts) as samples.
[[gnu::always_inline]] inline void store_runs(const char* text, const LineMasks& masks, std::uint64_t starts,
                                              WholeSample* entries, int count) {
  const std::uint64_t minus_before = masks.minus << 1;  // bit i: a minus sign right before byte i
  for (int k = 0; k < count; ++k) {
    const int start = std::countr_zero(starts);
    starts &= starts - 1;
    const int digits = std::countr_zero(~(masks.digits >> start));  // 1 to 8
    // The digits moved to the top bytes; what followed them drops off. Bytes
    // below '0' past the digits borrow only from higher bytes.
    const std::uint64_t word = (load8(text + start) - ones * '0') << (8 * (8 - digits));
    const auto magnitude = static_cast<WholeSample>(eight_digits(word));
    // Negated without a branch: the sign varies from sample to sample.
    const WholeSample flip = -static_cast<WholeSample>((minus_before >> start) & 1);
    entries[k] = (magnitude ^ flip) - flip;
  }
}

// A bit at the first digit of every digit run.
[[gnu::always_inline]] inline std::uint64_t run_starts(const LineMasks& masks) {
  return masks.digits & ~(masks.digits << 1);
}

// Stores a line of the usual shape and says so; any other line is left to
// the plain path.
[[gnu::always_inline]] inline bool store_usual_line(const char* text, const LineMasks& masks, WholeSample* entries) {
  const std::uint64_t starts = run_starts(masks);
  if (!usual_shape(masks, starts)) return false;
  store_runs(text, masks, starts, entries, 5);
  return true;
}

// The bytes classify_parts compares with. A digit d, moved by 128 - '0', is
// the only byte below -128 + 10 when compared signed.
struct Sse2Bytes {
  __m128i comma, space, minus, digit_shift, digit_limit;
};

[[gnu::always_inline]] inline Sse2Bytes sse2_bytes() {
  Sse2Bytes bytes{_mm_set1_epi8(','), _mm_set1_epi8(' '), _mm_set1_epi8('-'),
                  _mm_set1_epi8(static_cast<char>(128 - '0')), _mm_set1_epi8(static_cast<char>(-128 + 10))};
  // Hidden from the optimiser, which would otherwise build each anew for
  // every line rather than keep it (every call in the loop clobbers them).
  asm("" : "+x"(bytes.comma), "+x"(bytes.space), "+x"(bytes.minus), "+x"(bytes.digit_shift), "+x"(bytes.digit_limit));
  return bytes;
}

// SSE2: four 16-byte parts, or three for most lines.
template <int parts>
[[gnu::always_inline]] inline LineMasks classify_parts(const char* text, std::size_t size, const Sse2Bytes& b) {
  LineMasks masks;
  std::uint64_t known = 0;
  for (int part = 0; part < parts; ++part) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + 16 * part));
    const auto bits = [part](__m128i match) {
      return static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(match))) << (16 * part);
    };
    const __m128i digits = _mm_cmplt_epi8(_mm_add_epi8(bytes, b.digit_shift), b.digit_limit);
    const __m128i commas = _mm_cmpeq_epi8(bytes, b.comma);
    const __m128i minuses = _mm_cmpeq_epi8(bytes, b.minus);
    const __m128i spaces = _mm_cmpeq_epi8(bytes, b.space);
    masks.digits |= bits(digits);
    masks.commas |= bits(commas);
    masks.minus |= bits(minuses);
    known |= bits(_mm_or_si128(_mm_or_si128(digits, commas), _mm_or_si128(minuses, spaces)));
  }
  masks.keep_line(size, known);
  return masks;
}

[[gnu::always_inline]] inline LineMasks classify_sse2(std::string_view line, const Sse2Bytes& bytes) {
  return line.size() <= 48 ? classify_parts<3>(line.data(), line.size(), bytes)
                           : classify_parts<4>(line.data(), line.size(), bytes);
}

// The loop over a block's lines, once for each vector path, so that the
// parser is inlined into it and its constants stay in registers.
bool read_lines_sse2(LineReader& input, WholeSample* entries, long long lines, LineTrace& trace,
                     std::string_view& header) {
  std::string_view line;
  const Sse2Bytes bytes = sse2_bytes();
  for (long long i = 0; i < lines; ++i, entries += 5) {
    if (!input.next_line(line)) return false;
    if ((line.size() >= short_line || !store_usual_line(line.data(), classify_sse2(line, bytes), entries)) &&
        !store_unusual_line(line, entries, trace, header))
      return false;
  }
  return true;
}

#if CHANSPLIT_RUNTIME_PATHS
// AVX2: two 32-byte parts, with what classify_parts finds.
[[CHANSPLIT_AVX2, gnu::always_inline]] inline std::uint64_t byte_bits(__m256i match, int part) {
  return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(match))) << (32 * part);
}

// The bytes classify_avx2 compares with. As in classify_parts, only a digit,
// moved by 128 - '0', is below -128 + 10.
struct Avx2Bytes {
  __m256i comma, space, minus, digit_shift, digit_limit, line_feed;
};

// The compare bytes come from avx2_bytes, which keeps them in registers.
[[CHANSPLIT_AVX2, gnu::always_inline]] inline LineMasks classify_avx2(std::string_view line, const Avx2Bytes& b) {
  LineMasks masks;
  std::uint64_t known = 0;
  for (int part = 0; part < 2; ++part) {
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(line.data() + 32 * part));
    const __m256i digits = _mm256_cmpgt_epi8(b.digit_limit, _mm256_add_epi8(bytes, b.digit_shift));
    const __m256i commas = _mm256_cmpeq_epi8(bytes, b.comma);
    const __m256i minuses = _mm256_cmpeq_epi8(bytes, b.minus);
    const __m256i spaces = _mm256_cmpeq_epi8(bytes, b.space);
    masks.digits |= byte_bits(digits, part);
    masks.commas |= byte_bits(commas, part);
    masks.minus |= byte_bits(minuses, part);
    known |= byte_bits(_mm256_or_si256(_mm256_or_si256(digits, commas), _mm256_or_si256(minuses, spaces)), part);
  }
  masks.keep_line(line.size(), known);
  return masks;
}

// store_runs for the five runs of a line, the digits of the first four
// converted together: each value's eight bytes in a 64-bit lane, moved up by
// its own count (vpsllvq), then pairs, groups of four and all eight digits
// by multiply-adds; the fifth goes as in store_runs.
[[CHANSPLIT_AVX2, gnu::always_inline]] inline void store_five_runs_avx2(const char* text, const LineMasks& masks,
                                                                        std::uint64_t starts, WholeSample* entries) {
  const std::uint64_t negative_starts = (masks.minus << 1) & starts;
  std::uint64_t words[4];
  std::uint64_t shifts[4];
  int negative = 0;  // bit k for value k
  for (int k = 0; k < 4; ++k) {
    const int start = std::countr_zero(starts);
    starts &= starts - 1;
    const int digits = std::countr_zero(~(masks.digits >> start));  // 1 to 8
    words[k] = load8(text + start);
    shifts[k] = static_cast<std::uint64_t>(8 * (8 - digits));
    negative |= static_cast<int>((negative_starts >> start) & 1) << k;
  }
  const __m256i word = _mm256_set_epi64x(static_cast<long long>(words[3]), static_cast<long long>(words[2]),
                                         static_cast<long long>(words[1]), static_cast<long long>(words[0]));
  const __m256i shift = _mm256_set_epi64x(static_cast<long long>(shifts[3]), static_cast<long long>(shifts[2]),
                                          static_cast<long long>(shifts[1]), static_cast<long long>(shifts[0]));
  // Digit values in the top bytes of each lane, first digit lowest, zeros below.
  const __m256i digits = _mm256_sllv_epi64(_mm256_sub_epi8(word, _mm256_set1_epi8('0')), shift);
  // 10 * d0 + d1 in 16 bits, then 100 * pair + pair in 32 bits: each 64-bit
  // lane holds its value's upper and lower four digits.
  const __m256i pairs = _mm256_maddubs_epi16(digits, _mm256_set1_epi16(0x010A));
  const __m256i fours = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00010064));
  // Both below 10^4, so they pack into 16 bits; then 10^4 * upper + lower.
  const __m256i packed = _mm256_packus_epi32(fours, fours);
  const __m256i values = _mm256_madd_epi16(packed, _mm256_set1_epi32(0x00012710));
  // Lane by lane, values 0 and 1 stand in the low lanes' first 64 bits, 2 and 3 in the high lanes'.
  const __m128i four = _mm256_castsi256_si128(_mm256_permute4x64_epi64(values, _MM_SHUFFLE(3, 1, 2, 0)));
  const __m128i bit = _mm_set_epi32(8, 4, 2, 1);
  const __m128i flip = _mm_cmpeq_epi32(_mm_and_si128(_mm_set1_epi32(negative), bit), bit);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(entries), _mm_sub_epi32(_mm_xor_si128(four, flip), flip));
  store_runs(text, masks, starts, entries + 4, 1);
}

[[CHANSPLIT_AVX2, gnu::always_inline]] inline Avx2Bytes avx2_bytes() {
  Avx2Bytes bytes{_mm256_set1_epi8(','),
                  _mm256_set1_epi8(' '),
                  _mm256_set1_epi8('-'),
                  _mm256_set1_epi8(static_cast<char>(128 - '0')),
                  _mm256_set1_epi8(static_cast<char>(-128 + 10)),
                  _mm256_set1_epi8('\n')};
  // Hidden from the optimiser, which would otherwise build each anew for
  // every line rather than keep it (every call in the loop clobbers them).
  asm(""
      : "+x"(bytes.comma), "+x"(bytes.space), "+x"(bytes.minus), "+x"(bytes.digit_shift), "+x"(bytes.digit_limit),
        "+x"(bytes.line_feed));
  return bytes;
}

[[CHANSPLIT_AVX2, gnu::always_inline]] inline bool store_usual_line_avx2(std::string_view line, WholeSample* entries,
                                                                         const Avx2Bytes& bytes) {
  const LineMasks masks = classify_avx2(line, bytes);
  const std::uint64_t starts = run_starts(masks);
  if (!usual_shape(masks, starts)) return false;
  store_five_runs_avx2(line.data(), masks, starts, entries);
  return true;
}

// The same, not inlined, for single lines.
[[CHANSPLIT_AVX2]] bool store_one_usual_line_avx2(std::string_view line, WholeSample* entries) {
  return store_usual_line_avx2(line, entries, avx2_bytes());
}

[[CHANSPLIT_AVX2]] bool read_lines_avx2(LineReader& input, WholeSample* entries, long long lines, LineTrace& trace,
                                        std::string_view& header) {
  std::string_view line;
  const Avx2Bytes bytes = avx2_bytes();
  for (long long i = 0; i < lines; ++i, entries += 5) {
    if (!WideLineSearch::next_line(input, line, bytes.line_feed)) return false;
    if ((line.size() >= short_line || !store_usual_line_avx2(line, entries, bytes)) &&
        !store_unusual_line(line, entries, trace, header))
      return false;
  }
  return true;
}
#endif

#endif

bool read_lines_plain(LineReader& input, WholeSample* entries, long long lines, LineTrace& trace,
                      std::string_view& header) {
  std::string_view line;
  for (long long i = 0; i < lines; ++i, entries += 5) {
    if (!input.next_line(line) || !store_unusual_line(line, entries, trace, header)) return false;
  }
  return true;
}

bool read_lines(LineReader& input, WholeSample* entries, long long lines, LineTrace& trace, std::string_view& header,
                VectorPath path) {
  switch (path) {
#if CHANSPLIT_RUNTIME_PATHS
    case VectorPath::avx2: return read_lines_avx2(input, entries, lines, trace, header);
#endif
#if CHANSPLIT_SSE2
    case VectorPath::sse2: return read_lines_sse2(input, entries, lines, trace, header);
#endif
    default: return read_lines_plain(input, entries, lines, trace, header);
  }
}

// One line of up to five entries.
void parse_line(std::string_view line, WholeSample* entries, int count, LineTrace& trace,
                [[maybe_unused]] VectorPath path) {
#if CHANSPLIT_SSE2
  if (count == 5 && line.size() < short_line) {
#if CHANSPLIT_RUNTIME_PATHS
    if (path == VectorPath::avx2 && store_one_usual_line_avx2(line, entries)) return;
#endif
    if (path == VectorPath::sse2 && store_usual_line(line.data(), classify_sse2(line, sse2_bytes()), entries)) return;
  }
#endif
  store_plain_line(line, entries, count, trace);
}

}  // namespace

void store_sample_line(std::string_view line, WholeSample* entries, int count, SampleMisfit& misfit,
                       SampleLineFaults& faults) {
  LineTrace trace;
  store_plain_line(line, entries, count, trace);
  note(misfit, faults, trace, entries);
}

void parse_padded_sample_line(std::string_view line, WholeSample* entries, int count, SampleMisfit& misfit,
                              SampleLineFaults& faults, VectorPath path) {
  LineTrace trace;
  parse_line(line, entries, count, trace, path);
  note(misfit, faults, trace, entries);
}

bool read_full_sample_lines(LineReader& input, WholeSample* entries, long long lines, SampleMisfit& misfit,
                            SampleLineFaults& faults, std::string_view& header, VectorPath path) {
  LineTrace trace;
  const bool complete = read_lines(input, entries, lines, trace, header, path);
  note(misfit, faults, trace, entries);
  return complete;
}

}  // namespace chansplit
