// SPDX-License-Identifier: Apache-2.0
// Sample expansion: one 8-bit companded code to one signed 16-bit linear sample, by one of
// three curves: the tool's own A-law curve (the default), and ITU-T G.711's A-law and mu-law.
//
// Each curve is computed from the code's fields (sign, 3-bit segment, 4-bit mantissa) and two
// eight-entry tables, a step and an offset per segment; there is deliberately no 256-entry
// lookup table. With t the code with its transmission inversion undone (so that a set bit 7
// means a negative sample), the magnitude is mantissa * step[segment] + offset[segment].
//
// The tool's curve puts mu-law's segments on A-law's fields: steps 2^(segment + 3), offsets
// 132 * (2^segment - 1), so segment 0 steps by 8 from 0 and segment 7 by 1024 from 16764; the
// largest magnitude, 16764 + 15 * 1024 = 32124, fits a 16-bit sample without wrapping. It
// differs from G.711 A-law decoding (and so from sox, ffmpeg and libsndfile): G.711 gives the
// magnitude (16 * mantissa + 264) << (segment - 1), which is exactly 132 more than this curve
// in segments 1 to 7, and 16 * mantissa + 8 in segment 0, 8 * mantissa + 8 more. So 0xD5 gives
// 0 where G.711 gives 8, 0xC5 132 where it gives 264, 0xAA 32124 where it gives 32256. Loud
// audio barely changes; a tone at -40 dBFS comes out 4 dB quieter, at -50 dBFS 7 dB, at -60 dBFS
// 9 dB. The tool keeps the curve as its default because the files it has converted before rely
// on it: a second default would make two batches of the same recordings disagree. G.711 mu-law
// is the tool's curve on mu-law's own fields (every bit inverted in transmission).
#ifndef VORMA_CODEC_ALAW_H_
#define VORMA_CODEC_ALAW_H_

#include <array>
#include <cstddef>
#include <cstdint>

namespace vorma {

// Start of each segment's magnitudes on the tool's curve (and mu-law's), indexed by segment.
inline constexpr std::array<int32_t, 8> segment_offsets = {0,    132,  396,  924,
                                                           1980, 4092, 8316, 16764};

// A segment curve: what a code's bits are XORed with to undo the transmission inversion (and
// set bit 7 for a negative sample), and each segment's step and first magnitude.
struct SegmentCurve {
  uint8_t inversion;
  std::array<int16_t, 8> steps;
  std::array<int16_t, 8> offsets;
};

// The curves, by name.
enum class Curve {
  kToolAlaw,   // the tool's own A-law curve, its default
  kG711Alaw,   // ITU-T G.711 A-law
  kG711MuLaw,  // ITU-T G.711 mu-law
};

inline constexpr SegmentCurve kToolAlawCurve = {
    0xD5, {8, 16, 32, 64, 128, 256, 512, 1024}, {0, 132, 396, 924, 1980, 4092, 8316, 16764}};
inline constexpr SegmentCurve kG711AlawCurve = {
    0xD5, {16, 16, 32, 64, 128, 256, 512, 1024}, {8, 264, 528, 1056, 2112, 4224, 8448, 16896}};
inline constexpr SegmentCurve kG711MuLawCurve = {
    0xFF, {8, 16, 32, 64, 128, 256, 512, 1024}, {0, 132, 396, 924, 1980, 4092, 8316, 16764}};

constexpr const SegmentCurve& segment_curve(Curve curve) {
  switch (curve) {
    case Curve::kG711Alaw:
      return kG711AlawCurve;
    case Curve::kG711MuLaw:
      return kG711MuLawCurve;
    case Curve::kToolAlaw:
      break;
  }
  return kToolAlawCurve;
}

// Expands one code by `curve`. Pure; every one of the 256 codes is valid.
constexpr int16_t expand_code(const SegmentCurve& curve, uint8_t code) {
  const unsigned t = code ^ curve.inversion;
  const unsigned segment = (t >> 4) & 0x7u;
  const unsigned mantissa = t & 0x0Fu;
  const int32_t magnitude =
      static_cast<int32_t>(mantissa) * curve.steps[segment] + curve.offsets[segment];
  // Negate without a branch (the sign of audio samples is not predictable): all ones when
  // bit 7 is set, and (m ^ ~0) - ~0 is -m.
  const int32_t negative = -static_cast<int32_t>(t >> 7);
  return static_cast<int16_t>((magnitude ^ negative) - negative);
}

// Expands one A-law code by the tool's curve. Pure; every one of the 256 codes is valid.
constexpr int16_t alaw_expand(uint8_t code) {
  // A-law inverts the even bits in transmission; XOR with 0xD5 undoes that and also flips the
  // sign bit, so that a set bit 7 in t means a negative sample.
  const unsigned t = code ^ 0xD5u;
  const unsigned segment = (t >> 4) & 0x7u;
  const unsigned mantissa = t & 0x0Fu;
  const int32_t magnitude =
      static_cast<int32_t>(mantissa << (segment + 3)) + segment_offsets[segment];
  const int32_t negative = -static_cast<int32_t>(t >> 7);
  return static_cast<int16_t>((magnitude ^ negative) - negative);
}

// Expands `count` codes by `curve` into `count` samples stored little-endian, two bytes each,
// in `out`. `out` must hold 2 * count bytes and must not overlap `codes`. Uses the fastest
// kernel this processor runs (see alaw_kernels.h); all give the same bytes as expand_code.
void expand_block(Curve curve, const uint8_t* codes, size_t count, uint8_t* out);

// expand_block by the tool's A-law curve.
inline void alaw_expand_block(const uint8_t* codes, size_t count, uint8_t* out) {
  expand_block(Curve::kToolAlaw, codes, count, out);
}

}  // namespace vorma

#endif  // VORMA_CODEC_ALAW_H_
