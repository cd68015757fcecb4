// A thin operations type for each register width of the fast paths, so that
// a kernel is written once over `V` and compiled for each path:
//   Sse2Ops  128-bit registers (SSE2, on any x86-64);
//   Avx2Ops  256-bit registers (AVX2), which work as two 128-bit lanes side
//            by side: every shift by bytes, shuffle and unpack below stays
//            within its lane, so a kernel does on Avx2Ops in each lane what
//            it does on Sse2Ops, for twice the values at once.
// Each operation is named as the intrinsic it stands for, without the _mm or
// _mm256 in front; the few where a width has no such instruction say how they
// do it instead. Everything is inlined, so a kernel compiles to the intrinsics
// it would have been written with.
#pragma once

#include <cstdint>

#include "io/simd.hpp"

#if CHANSPLIT_SSE2
#include <emmintrin.h>
#endif
#if CHANSPLIT_RUNTIME_PATHS
#include <immintrin.h>
#endif

namespace chansplit {

#if CHANSPLIT_SSE2
struct Sse2Ops {
  using Register = __m128i;
  static constexpr int lanes = 1;  // of 128 bits

  // The 128-bit pattern in every lane; lane `lane` of x (a constant).
  [[gnu::always_inline]] static Register each_lane(__m128i pattern) { return pattern; }
  [[gnu::always_inline]] static __m128i lane_of(Register x, int) { return x; }

  [[gnu::always_inline]] static Register loadu(const void* p) {
    return _mm_loadu_si128(static_cast<const __m128i*>(p));
  }
  [[gnu::always_inline]] static Register set1_epi8(char c) { return _mm_set1_epi8(c); }
  [[gnu::always_inline]] static Register set1_epi16(short n) { return _mm_set1_epi16(n); }
  [[gnu::always_inline]] static Register set1_epi32(int n) { return _mm_set1_epi32(n); }
  // The value hidden from the optimiser, which then keeps it in its register
  // as it is (rather than building it anew where it is used, or turning a
  // multiplication by it into shifts and adds).
  [[gnu::always_inline]] static Register hidden(Register x) {
    asm("" : "+x"(x));
    return x;
  }

  [[gnu::always_inline]] static Register or_si(Register a, Register b) { return _mm_or_si128(a, b); }
  [[gnu::always_inline]] static Register and_si(Register a, Register b) { return _mm_and_si128(a, b); }
  [[gnu::always_inline]] static Register andnot_si(Register a, Register b) { return _mm_andnot_si128(a, b); }
  [[gnu::always_inline]] static Register xor_si(Register a, Register b) { return _mm_xor_si128(a, b); }

  [[gnu::always_inline]] static Register add_epi8(Register a, Register b) { return _mm_add_epi8(a, b); }
  [[gnu::always_inline]] static Register add_epi64(Register a, Register b) { return _mm_add_epi64(a, b); }
  [[gnu::always_inline]] static Register sub_epi16(Register a, Register b) { return _mm_sub_epi16(a, b); }
  [[gnu::always_inline]] static Register sub_epi32(Register a, Register b) { return _mm_sub_epi32(a, b); }
  // SSE2 has no absolute value (pabsd came with SSSE3): x ^ s - s, with s
  // every bit of x's sign.
  [[gnu::always_inline]] static Register abs_epi32(Register x) {
    const Register sign = _mm_srai_epi32(x, 31);
    return _mm_sub_epi32(_mm_xor_si128(x, sign), sign);
  }
  [[gnu::always_inline]] static Register mul_epu32(Register a, Register b) { return _mm_mul_epu32(a, b); }
  [[gnu::always_inline]] static Register mulhi_epu16(Register a, Register b) { return _mm_mulhi_epu16(a, b); }
  [[gnu::always_inline]] static Register mullo_epi16(Register a, Register b) { return _mm_mullo_epi16(a, b); }

  template <int n>
  [[gnu::always_inline]] static Register srai_epi32(Register x) {
    return _mm_srai_epi32(x, n);
  }
  template <int n>
  [[gnu::always_inline]] static Register slli_epi16(Register x) {
    return _mm_slli_epi16(x, n);
  }
  template <int n>
  [[gnu::always_inline]] static Register srli_epi16(Register x) {
    return _mm_srli_epi16(x, n);
  }
  template <int n>
  [[gnu::always_inline]] static Register slli_epi32(Register x) {
    return _mm_slli_epi32(x, n);
  }
  template <int n>
  [[gnu::always_inline]] static Register srli_epi64(Register x) {
    return _mm_srli_epi64(x, n);
  }
  template <int bytes>
  [[gnu::always_inline]] static Register slli_si(Register x) {
    return _mm_slli_si128(x, bytes);
  }
  template <int bytes>
  [[gnu::always_inline]] static Register srli_si(Register x) {
    return _mm_srli_si128(x, bytes);
  }
  template <int order>
  [[gnu::always_inline]] static Register shuffle_epi32(Register x) {
    return _mm_shuffle_epi32(x, order);
  }
  [[gnu::always_inline]] static Register unpacklo_epi16(Register a, Register b) { return _mm_unpacklo_epi16(a, b); }
  [[gnu::always_inline]] static Register unpackhi_epi16(Register a, Register b) { return _mm_unpackhi_epi16(a, b); }
  [[gnu::always_inline]] static Register unpacklo_epi32(Register a, Register b) { return _mm_unpacklo_epi32(a, b); }

  [[gnu::always_inline]] static Register cmpeq_epi8(Register a, Register b) { return _mm_cmpeq_epi8(a, b); }
  [[gnu::always_inline]] static Register cmplt_epi8(Register a, Register b) { return _mm_cmplt_epi8(a, b); }
  // Bit i set where byte i has its top bit set.
  [[gnu::always_inline]] static std::uint64_t movemask_epi8(Register x) {
    return static_cast<std::uint16_t>(_mm_movemask_epi8(x));
  }
};
#endif

#if CHANSPLIT_RUNTIME_PATHS
// Compiled for AVX2 in a region of its own, as the kernels that use it are;
// only code of such a region may call it.
CHANSPLIT_BEGIN_AVX2
struct Avx2Ops {
  using Register = __m256i;
  static constexpr int lanes = 2;  // of 128 bits

  [[gnu::always_inline]] static Register each_lane(__m128i pattern) { return _mm256_broadcastsi128_si256(pattern); }
  [[gnu::always_inline]] static __m128i lane_of(Register x, int lane) {
    return lane == 0 ? _mm256_castsi256_si128(x) : _mm256_extracti128_si256(x, 1);
  }

  [[gnu::always_inline]] static Register loadu(const void* p) {
    return _mm256_loadu_si256(static_cast<const __m256i*>(p));
  }
  [[gnu::always_inline]] static Register set1_epi8(char c) { return _mm256_set1_epi8(c); }
  [[gnu::always_inline]] static Register set1_epi16(short n) { return _mm256_set1_epi16(n); }
  [[gnu::always_inline]] static Register set1_epi32(int n) { return _mm256_set1_epi32(n); }
  [[gnu::always_inline]] static Register hidden(Register x) {
    asm("" : "+x"(x));
    return x;
  }

  [[gnu::always_inline]] static Register or_si(Register a, Register b) { return _mm256_or_si256(a, b); }
  [[gnu::always_inline]] static Register and_si(Register a, Register b) { return _mm256_and_si256(a, b); }
  [[gnu::always_inline]] static Register andnot_si(Register a, Register b) { return _mm256_andnot_si256(a, b); }
  [[gnu::always_inline]] static Register xor_si(Register a, Register b) { return _mm256_xor_si256(a, b); }

  [[gnu::always_inline]] static Register add_epi8(Register a, Register b) { return _mm256_add_epi8(a, b); }
  [[gnu::always_inline]] static Register add_epi64(Register a, Register b) { return _mm256_add_epi64(a, b); }
  [[gnu::always_inline]] static Register sub_epi16(Register a, Register b) { return _mm256_sub_epi16(a, b); }
  [[gnu::always_inline]] static Register sub_epi32(Register a, Register b) { return _mm256_sub_epi32(a, b); }
  [[gnu::always_inline]] static Register abs_epi32(Register x) { return _mm256_abs_epi32(x); }
  [[gnu::always_inline]] static Register mul_epu32(Register a, Register b) { return _mm256_mul_epu32(a, b); }
  [[gnu::always_inline]] static Register mulhi_epu16(Register a, Register b) { return _mm256_mulhi_epu16(a, b); }
  [[gnu::always_inline]] static Register mullo_epi16(Register a, Register b) { return _mm256_mullo_epi16(a, b); }

  template <int n>
  [[gnu::always_inline]] static Register srai_epi32(Register x) {
    return _mm256_srai_epi32(x, n);
  }
  template <int n>
  [[gnu::always_inline]] static Register slli_epi16(Register x) {
    return _mm256_slli_epi16(x, n);
  }
  template <int n>
  [[gnu::always_inline]] static Register srli_epi16(Register x) {
    return _mm256_srli_epi16(x, n);
  }
  template <int n>
  [[gnu::always_inline]] static Register slli_epi32(Register x) {
    return _mm256_slli_epi32(x, n);
  }
  template <int n>
  [[gnu::always_inline]] static Register srli_epi64(Register x) {
    return _mm256_srli_epi64(x, n);
  }
  template <int bytes>
  [[gnu::always_inline]] static Register slli_si(Register x) {
    return _mm256_slli_si256(x, bytes);
  }
  template <int bytes>
  [[gnu::always_inline]] static Register srli_si(Register x) {
    return _mm256_srli_si256(x, bytes);
  }
  template <int order>
  [[gnu::always_inline]] static Register shuffle_epi32(Register x) {
    return _mm256_shuffle_epi32(x, order);
  }
  [[gnu::always_inline]] static Register unpacklo_epi16(Register a, Register b) { return _mm256_unpacklo_epi16(a, b); }
  [[gnu::always_inline]] static Register unpackhi_epi16(Register a, Register b) { return _mm256_unpackhi_epi16(a, b); }
  [[gnu::always_inline]] static Register unpacklo_epi32(Register a, Register b) { return _mm256_unpacklo_epi32(a, b); }

  [[gnu::always_inline]] static Register cmpeq_epi8(Register a, Register b) { return _mm256_cmpeq_epi8(a, b); }
  // AVX2 compares only greater-than; a < b is b > a.
  [[gnu::always_inline]] static Register cmplt_epi8(Register a, Register b) { return _mm256_cmpgt_epi8(b, a); }
  [[gnu::always_inline]] static std::uint64_t movemask_epi8(Register x) {
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(x));
  }
};
CHANSPLIT_END_AVX2
#endif

}  // namespace chansplit
