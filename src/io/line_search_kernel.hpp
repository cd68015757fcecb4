// The search for line ends, written once over the operations type V
// (io/vector_ops.hpp): the 64 bytes after the reader's position compared
// with line feeds in 64 / (16 * V::lanes) registers.
//
// No include guard, and no includes: a file includes this where `V` names
// its path's type, inside a namespace of its own and, for a path chosen at
// run time, inside its target region (io/simd.hpp says why), after
// io/line_search.hpp.
//
// LineSearch finds the next line of the reader, with the line feeds kept in
// a register: the loop of a kernel file takes it as its way to the next line.

// Bit i set where byte i of the 64 bytes at p is a LF (`lf` holds a LF in
// every byte).
[[gnu::always_inline]] inline std::uint64_t line_feeds(const char* p, V::Register lf) {
  constexpr int part_bytes = 16 * V::lanes;
  std::uint64_t ends = 0;
  for (int part = 0; part < 64 / part_bytes; ++part)
    ends |= V::movemask_epi8(V::cmpeq_epi8(V::loadu(p + part_bytes * part), lf)) << (part_bytes * part);
  return ends;
}

struct LineSearch {
  const V::Register line_feed = V::hidden(V::set1_epi8('\n'));
  [[gnu::always_inline]] bool next(LineReader& input, std::string_view& line) const {
    if (LineSearchAccess::in_long_line(input)) return LineSearchAccess::read_long_line(input, line);
    return LineSearchAccess::take_short_line(input, line_feeds(LineSearchAccess::next_bytes(input), line_feed), line);
  }
};
