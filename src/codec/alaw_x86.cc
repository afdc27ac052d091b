// SPDX-License-Identifier: Apache-2.0
// Vector kernels for x86-64. Each 16-bit lane computes what expand_code computes:
//   t = code ^ inversion, segment = (t >> 4) & 7, mantissa = t & 15,
//   magnitude = mantissa * steps[segment] + offsets[segment], negated if t & 0x80.
// The two per-segment values come from the curve's eight-entry tables of 16-bit words, loaded
// into a register once per block and looked up with a byte shuffle whose index for segment s is
// the byte pair (2s, 2s + 1). The sign is applied by psignw with (t << 8) | 1, negative exactly
// when bit 7 of t is set and never zero (psignw would zero the lane, and G.711 A-law's code for
// t = 0 is 8). Little-endian stores give the file's byte order directly.
#include "codec/alaw_kernels.h"

#ifdef VORMA_HAVE_X86_KERNELS

#include <immintrin.h>

#include <array>

namespace vorma {
namespace {

// The curve's steps (first) and offsets, each table twice over: a 256-bit register's two
// halves shuffle separately, and AVX-512's vpermw reads the first 32 words.
struct Tables {
  alignas(64) std::array<int16_t, 32> steps;
  alignas(64) std::array<int16_t, 32> offsets;
};

Tables tables_of(const SegmentCurve& curve) {
  Tables tables{};
  for (size_t i = 0; i < 16; ++i) {
    tables.steps[i] = curve.steps[i % 8];
    tables.offsets[i] = curve.offsets[i % 8];
  }
  return tables;
}

__attribute__((target("ssse3"))) inline __m128i expand_lanes_ssse3(__m128i t, __m128i steps,
                                                                   __m128i offsets) {
  const __m128i segment = _mm_and_si128(_mm_srli_epi16(t, 4), _mm_set1_epi16(7));
  const __m128i mantissa = _mm_and_si128(t, _mm_set1_epi16(15));
  const __m128i index =
      _mm_add_epi16(_mm_mullo_epi16(segment, _mm_set1_epi16(0x0202)), _mm_set1_epi16(0x0100));
  const __m128i magnitude = _mm_add_epi16(_mm_mullo_epi16(mantissa, _mm_shuffle_epi8(steps, index)),
                                          _mm_shuffle_epi8(offsets, index));
  return _mm_sign_epi16(magnitude, _mm_or_si128(_mm_slli_epi16(t, 8), _mm_set1_epi16(1)));
}

__attribute__((target("avx2"))) inline __m256i expand_lanes_avx2(__m256i t, __m256i steps,
                                                                 __m256i offsets) {
  const __m256i segment = _mm256_and_si256(_mm256_srli_epi16(t, 4), _mm256_set1_epi16(7));
  const __m256i mantissa = _mm256_and_si256(t, _mm256_set1_epi16(15));
  const __m256i index = _mm256_add_epi16(_mm256_mullo_epi16(segment, _mm256_set1_epi16(0x0202)),
                                         _mm256_set1_epi16(0x0100));
  const __m256i magnitude =
      _mm256_add_epi16(_mm256_mullo_epi16(mantissa, _mm256_shuffle_epi8(steps, index)),
                       _mm256_shuffle_epi8(offsets, index));
  return _mm256_sign_epi16(magnitude,
                           _mm256_or_si256(_mm256_slli_epi16(t, 8), _mm256_set1_epi16(1)));
}

}  // namespace

__attribute__((target("ssse3"))) void expand_block_ssse3(const SegmentCurve& curve,
                                                         const uint8_t* codes, size_t count,
                                                         uint8_t* out) {
  const Tables tables = tables_of(curve);
  const __m128i steps = _mm_load_si128(reinterpret_cast<const __m128i*>(tables.steps.data()));
  const __m128i offsets = _mm_load_si128(reinterpret_cast<const __m128i*>(tables.offsets.data()));
  const __m128i inversion = _mm_set1_epi8(static_cast<char>(curve.inversion));
  const __m128i zero = _mm_setzero_si128();
  size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m128i t =
        _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(codes + i)), inversion);
    auto* target = reinterpret_cast<__m128i*>(out + 2 * i);
    _mm_storeu_si128(target, expand_lanes_ssse3(_mm_unpacklo_epi8(t, zero), steps, offsets));
    _mm_storeu_si128(target + 1, expand_lanes_ssse3(_mm_unpackhi_epi8(t, zero), steps, offsets));
  }
  expand_block_portable(curve, codes + i, count - i, out + 2 * i);
}

__attribute__((target("avx2"))) void expand_block_avx2(const SegmentCurve& curve,
                                                       const uint8_t* codes, size_t count,
                                                       uint8_t* out) {
  const Tables tables = tables_of(curve);
  const __m256i steps = _mm256_load_si256(reinterpret_cast<const __m256i*>(tables.steps.data()));
  const __m256i offsets =
      _mm256_load_si256(reinterpret_cast<const __m256i*>(tables.offsets.data()));
  const __m256i inversion = _mm256_set1_epi16(curve.inversion);
  size_t i = 0;
  for (; i + 32 <= count; i += 32) {
    const __m256i low =
        _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(codes + i)));
    const __m256i high =
        _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(codes + i + 16)));
    auto* target = reinterpret_cast<__m256i*>(out + 2 * i);
    _mm256_storeu_si256(target,
                        expand_lanes_avx2(_mm256_xor_si256(low, inversion), steps, offsets));
    _mm256_storeu_si256(target + 1,
                        expand_lanes_avx2(_mm256_xor_si256(high, inversion), steps, offsets));
  }
  expand_block_portable(curve, codes + i, count - i, out + 2 * i);
}

// With AVX-512BW the segment needs no byte-pair index: vpermw looks both values up by it.
__attribute__((target("avx512f,avx512bw"))) void expand_block_avx512(const SegmentCurve& curve,
                                                                     const uint8_t* codes,
                                                                     size_t count, uint8_t* out) {
  const Tables tables = tables_of(curve);
  const __m512i steps = _mm512_load_si512(tables.steps.data());
  const __m512i offsets = _mm512_load_si512(tables.offsets.data());
  const __m512i inversion = _mm512_set1_epi16(curve.inversion);
  const __m512i seven = _mm512_set1_epi16(7);
  const __m512i fifteen = _mm512_set1_epi16(15);
  const __m512i sign_bit = _mm512_set1_epi16(0x80);
  const __m512i zero = _mm512_setzero_si512();
  size_t i = 0;
  for (; i + 32 <= count; i += 32) {
    const __m512i t = _mm512_xor_si512(
        _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(codes + i))),
        inversion);
    const __m512i segment = _mm512_and_si512(_mm512_srli_epi16(t, 4), seven);
    const __m512i mantissa = _mm512_and_si512(t, fifteen);
    const __m512i magnitude =
        _mm512_add_epi16(_mm512_mullo_epi16(mantissa, _mm512_permutexvar_epi16(segment, steps)),
                         _mm512_permutexvar_epi16(segment, offsets));
    const __mmask32 negative = _mm512_test_epi16_mask(t, sign_bit);
    _mm512_storeu_si512(out + 2 * i, _mm512_mask_sub_epi16(magnitude, negative, zero, magnitude));
  }
  expand_block_portable(curve, codes + i, count - i, out + 2 * i);
}

}  // namespace vorma

#endif  // VORMA_HAVE_X86_KERNELS
