// The sample-field writer's vector kernel, written once over the operations
// type V (io/vector_ops.hpp): four sample lines in each 128-bit lane of V's
// registers at a time, with no branch on the values (signs and widths vary
// from sample to sample, so branches would mispredict).
//
// No include guard, and no includes: a kernel file includes this where `V`
// names its path's type, inside an unnamed namespace and inside its target
// region, so that each path compiles a copy of its own for its processor
// (io/simd.hpp says why). Whatever this file included would be compiled
// for that target too; what it needs (io/vector_ops.hpp,
// output/sample_field.hpp, output/sample_field_paths.hpp) the kernel file
// includes first.

using Register = V::Register;

// The nine digits of four samples a lane: first_even and first_odd hold the
// first digit of samples 0 and 2, 1 and 3 at bytes 0 and 8; digits01 and
// digits23 the other eight of samples 0 and 1, 2 and 3, as characters, eight
// bytes each.
struct Digits {
  Register first_even, first_odd;
  Register digits01, digits23;
};

// For the 32-bit values u in the even 32-bit lanes of `lanes`: u / 10^8 (the
// first digit) into `first`, and the two groups of four digits below it as
// the 16-bit halves of one 32-bit lane, moved to lanes 0 and 1.
[[gnu::always_inline]] inline Register first_and_groups(Register lanes, Register& first) {
  // u * by_1e8 >> 57 = u / 10^8 (rounded down), as by_1e8 = ceil(2^57 / 10^8)
  // is too high by less than 0.25, which adds less than 0.25 * u / 2^57 <
  // 10^-8 to the quotient for any 32-bit u: exact for every u < 2^32.
  // Likewise 3518437209 = ceil(2^45 / 10^4) (too high by 0.12) gives
  // u * 3518437209 >> 45 = u / 10^4 for u < 2^32.
  const Register by8 = V::set1_epi32(static_cast<int>(by_1e8));
  const Register by4 = V::set1_epi32(static_cast<int>(3518437209u));
  const Register ten_thousand = V::set1_epi32(10000);
  first = V::srli_epi64<57>(V::mul_epu32(lanes, by8));
  const Register above4 = V::srli_epi64<45>(V::mul_epu32(lanes, by4));
  const Register low4 = V::sub_epi32(lanes, V::mul_epu32(above4, ten_thousand));
  const Register high4 = V::sub_epi32(above4, V::mul_epu32(first, ten_thousand));
  return V::shuffle_epi32<_MM_SHUFFLE(3, 3, 2, 0)>(V::or_si(high4, V::slli_epi32<16>(low4)));
}

// u (each below 10^9) split into digits by multiplying with reciprocals: into
// u / 10^8 and two groups of four digits, each group into pairs, each pair
// into digits.
[[gnu::always_inline]] inline Digits split_digits(Register u) {
  // mul_epu32 multiplies the even 32-bit lanes into 64-bit products: samples
  // 0 and 2 take the even lanes, 1 and 3 are moved there.
  Digits digits;
  const Register groups_even = first_and_groups(u, digits.first_even);
  const Register groups_odd = first_and_groups(V::srli_epi64<32>(u), digits.first_odd);
  // Eight 16-bit lanes of four digits: high and low group of samples 0 to 3.
  const Register groups = V::unpacklo_epi32(groups_even, groups_odd);
  // n * 5243 >> 19 = n / 100, as 5243 = ceil(2^19 / 100) (too high by 0.12):
  // exact for n < 43690, here n < 10^4. mulhi_epu16 does the >> 16.
  const Register hundreds = V::srli_epi16<3>(V::mulhi_epu16(groups, V::set1_epi16(5243)));
  // 100 and 10 are hidden: GCC would turn each multiplication by them into a
  // longer chain of shifts and adds.
  const Register rest = V::sub_epi16(groups, V::mullo_epi16(hundreds, V::hidden(V::set1_epi16(100))));
  // n * 6554 >> 16 = n / 10, as 6554 = ceil(2^16 / 10) (too high by 0.4):
  // exact for n < 16384, here n < 100.
  const Register tenth = V::set1_epi16(6554);
  const Register ten = V::hidden(V::set1_epi16(10));
  const Register d1 = V::mulhi_epu16(hundreds, tenth);
  const Register d2 = V::sub_epi16(hundreds, V::mullo_epi16(d1, ten));
  const Register d3 = V::mulhi_epu16(rest, tenth);
  const Register d4 = V::sub_epi16(rest, V::mullo_epi16(d3, ten));
  // Digits as bytes in order: each 16-bit lane of front holds d1 d2, of back d3 d4.
  const Register front = V::or_si(d1, V::slli_epi16<8>(d2));
  const Register back = V::or_si(d3, V::slli_epi16<8>(d4));
  const Register zero_chars = V::set1_epi8('0');
  digits.digits01 = V::add_epi8(V::unpacklo_epi16(front, back), zero_chars);
  digits.digits23 = V::add_epi8(V::unpackhi_epi16(front, back), zero_chars);
  return digits;
}

// Leading zeros become blanks and the sign goes in front of the first digit,
// with masks built in the register (no branch, no table). negative has every
// bit set where the field's sample is below 0.
// The bytes that are '0' form zero_run; adding 1 to the low 64 bits of each
// lane (bytes 0-7) clears exactly the run of set bytes at the bottom, so
// zero_run & ~(zero_run + 1) is the run of leading zeros. The high 64 bits get
// nothing added and so drop out (the ninth digit, byte 8, always stays). The
// byte that run loses when moved down a byte is the last leading blank, where
// the minus sign goes (a negative sample has at most eight digits).
[[gnu::always_inline]] inline Register blank_and_sign(Register field, Register negative) {
  const Register zero_run = V::cmpeq_epi8(field, V::set1_epi8('0'));
  const Register lead = V::andnot_si(V::add_epi64(zero_run, V::each_lane(_mm_set_epi64x(0, 1))), zero_run);
  field = V::xor_si(field, V::and_si(lead, V::set1_epi8('0' ^ ' ')));  // '0' ^ ' ' is 0x10
  const Register last_blank = V::xor_si(lead, V::srli_epi64<8>(lead));
  return V::xor_si(field, V::and_si(V::and_si(last_blank, negative), V::set1_epi8('-' ^ ' ')));
}

constexpr std::size_t line_size = sample_width + line_end.size();

// 4 * V::lanes sample lines; returns the position after them.
[[gnu::always_inline]] inline char* put_field_lines(const WholeSample* samples, char* out) {
  // Step 1: the sign taken off.
  const Register whole = V::loadu(samples);
  const Register u = V::abs_epi32(whole);  // below 10^9
  const Register negative = V::srai_epi32<31>(whole);
  // Step 2: the digits.
  const Digits digits = split_digits(u);
  // Step 3: each field in a register of its own (in each lane: field k of
  // lane l is sample 4 * l + k): the first digit at byte 0, the other eight
  // at bytes 1-8, then the point and the line end; then blanks and sign.
  const Register middle = V::each_lane(_mm_set_epi8(0, 0, 0, 0, 0, 0, 0, -1, -1, -1, -1, -1, -1, -1, -1, 0));
  const Register byte0 = V::each_lane(_mm_cvtsi32_si128(0xFF));
  const Register ends = V::each_lane(_mm_set_epi8(0, 0, 0, 0, line_end.size() > 1 ? '\n' : 0, line_end[0], '.', 0, 0, 0,
                                                  0, 0, 0, 0, 0, '0'));  // from byte 15 down to byte 0
  const Register fields[4] = {
      V::or_si(V::and_si(V::slli_si<1>(digits.digits01), middle), V::and_si(digits.first_even, byte0)),
      V::or_si(V::and_si(V::srli_si<7>(digits.digits01), middle), V::and_si(digits.first_odd, byte0)),
      V::or_si(V::and_si(V::slli_si<1>(digits.digits23), middle), V::and_si(V::srli_si<8>(digits.first_even), byte0)),
      V::or_si(V::and_si(V::srli_si<7>(digits.digits23), middle), V::and_si(V::srli_si<8>(digits.first_odd), byte0))};
  const Register placed[4] = {
      blank_and_sign(V::add_epi8(fields[0], ends), V::shuffle_epi32<_MM_SHUFFLE(0, 0, 0, 0)>(negative)),
      blank_and_sign(V::add_epi8(fields[1], ends), V::shuffle_epi32<_MM_SHUFFLE(1, 1, 1, 1)>(negative)),
      blank_and_sign(V::add_epi8(fields[2], ends), V::shuffle_epi32<_MM_SHUFFLE(2, 2, 2, 2)>(negative)),
      blank_and_sign(V::add_epi8(fields[3], ends), V::shuffle_epi32<_MM_SHUFFLE(3, 3, 3, 3)>(negative))};
  // The lines in order, lane by lane: each 16-byte store runs past its line
  // into the next one's place, which is written next.
  for (int lane = 0; lane < V::lanes; ++lane)
    for (int k = 0; k < 4; ++k)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + (4 * lane + k) * line_size), V::lane_of(placed[k], lane));
  return out + 4 * V::lanes * line_size;
}

// The lines of the samples in whole groups of 4 * V::lanes; returns the
// position after them.
inline char* put_all_lines(const WholeSample* samples, long long lines, char* out) {
  for (long long i = 0; i + 4 * V::lanes <= lines; i += 4 * V::lanes) out = put_field_lines(samples + i, out);
  return out;
}
