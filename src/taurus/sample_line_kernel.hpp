// The sample-line parser's vector kernel, written once over the operations
// type V (io/vector_ops.hpp): a line shorter than short_line classified into
// the masks of taurus/line_shape.hpp by byte compares on V's registers, a
// line of the usual shape stored, and the loop over a block's lines, so that
// the parser is inlined into it and its constants stay in registers.
//
// No include guard, and no includes: a kernel file includes this where `V`
// names its path's type, inside an unnamed namespace and inside its target
// region, so that each path compiles a copy of its own for its processor
// (io/simd.hpp says why). What this file needs (io/vector_ops.hpp,
// taurus/line_shape.hpp, taurus/sample_line_paths.hpp) the kernel file
// includes first, and io/line_search_kernel.hpp, whose LineSearch finds the
// next line of the reader, just before. Before this file it also defines
// the step its width does its own way:
//   store_five_runs(text, masks, starts, entries)  the values of a usual
//       line's five digit runs.

using Register = V::Register;

// The bytes classify_line compares with, made once and kept in registers.
// A digit d, moved by 128 - '0', is the only byte below -128 + 10 when
// compared signed.
struct LineBytes {
  Register comma, space, minus, digit_shift, digit_limit;
};

[[gnu::always_inline]] inline LineBytes line_bytes() {
  LineBytes bytes{V::set1_epi8(','), V::set1_epi8(' '), V::set1_epi8('-'), V::set1_epi8(static_cast<char>(128 - '0')),
                  V::set1_epi8(static_cast<char>(-128 + 10))};
  // Hidden from the optimiser, which would otherwise build each anew for
  // every line rather than keep it (every call in the loop clobbers them);
  // in one statement, as hiding them one at a time (V::hidden) costs the
  // whole conversion 1 % more instructions.
  asm("" : "+x"(bytes.comma), "+x"(bytes.space), "+x"(bytes.minus), "+x"(bytes.digit_shift), "+x"(bytes.digit_limit));
  return bytes;
}

constexpr int part_size = 16 * V::lanes;  // bytes a register

// Bit i set where byte i of register `part` of the line matched.
[[gnu::always_inline]] inline std::uint64_t part_bits(Register match, int part) {
  return V::movemask_epi8(match) << (part_size * part);
}

// The masks of the first `parts` registers' worth of bytes at text, cut to
// the line's `size` bytes.
template <int parts>
[[gnu::always_inline]] inline LineMasks classify_parts(const char* text, std::size_t size, const LineBytes& b) {
  LineMasks masks;
  std::uint64_t known = 0;
  for (int part = 0; part < parts; ++part) {
    const Register bytes = V::loadu(text + part_size * part);
    const Register digits = V::cmplt_epi8(V::add_epi8(bytes, b.digit_shift), b.digit_limit);
    const Register commas = V::cmpeq_epi8(bytes, b.comma);
    const Register minuses = V::cmpeq_epi8(bytes, b.minus);
    const Register spaces = V::cmpeq_epi8(bytes, b.space);
    masks.digits |= part_bits(digits, part);
    masks.commas |= part_bits(commas, part);
    masks.minus |= part_bits(minuses, part);
    known |= part_bits(V::or_si(V::or_si(digits, commas), V::or_si(minuses, spaces)), part);
  }
  masks.keep_line(size, known);
  return masks;
}

// The masks of a line shorter than short_line, in 64 bytes' worth of
// registers. On 128-bit registers a line of at most 48 bytes (most of the
// recorder's lines) takes three of the four; on 256-bit ones the shortcut
// would need a line of at most 32 bytes, shorter than the recorder's usual
// ones, so both registers are always taken there.
[[gnu::always_inline]] inline LineMasks classify_line(std::string_view line, const LineBytes& bytes) {
  if constexpr (V::lanes == 1) {
    if (line.size() <= 48) return classify_parts<3>(line.data(), line.size(), bytes);
  }
  return classify_parts<64 / part_size>(line.data(), line.size(), bytes);
}

// Stores a line shorter than short_line if it has the usual shape and says
// so; any other line is left to the plain path.
[[gnu::always_inline]] inline bool store_usual_line(std::string_view line, const LineBytes& bytes,
                                                    WholeSample* entries) {
  const LineMasks masks = classify_line(line, bytes);
  const LineShape shape = line_shape(masks);
  if (!shape.usual) return false;
  store_five_runs(line.data(), masks, shape.starts, entries);
  return true;
}

// A block's full sample lines, as read_full_sample_lines.
inline bool read_lines(LineReader& input, WholeSample* entries, long long lines, LineTrace& trace,
                       std::string_view& header) {
  std::string_view line;
  const LineBytes bytes = line_bytes();
  const LineSearch search{};
  for (long long i = 0; i < lines; ++i, entries += 5) {
    if (!search.next(input, line)) return false;
    if ((line.size() >= short_line || !store_usual_line(line, bytes, entries)) &&
        !store_unusual_line(line, entries, trace, header))
      return false;
  }
  return true;
}
