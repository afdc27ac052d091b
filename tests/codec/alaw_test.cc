// SPDX-License-Identifier: Apache-2.0
#include "codec/alaw.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "codec/alaw_kernels.h"

namespace vorma {
namespace {

TEST(AlawExpand, GivesTheTabulatedSamples) {
  struct Case {
    uint8_t code;
    int sample;
  };
  // Each case follows the curve by hand: XOR the code with 0xD5, take bits 4 to 6 as segment s and
  // bits 0 to 3 as mantissa m, and the magnitude is 132 * (2^s - 1) + (m << (s + 3)). For example,
  // 0xFF ^ 0xD5 = 0x2A gives s = 2 and m = 10, so 396 + 320 = 716. Bit 7 set gives a positive
  // sample, so 0x7F is -716.
  constexpr std::array<Case, 14> kCases = {{
      {0xD5, 0},
      {0x55, 0},
      {0xD4, 8},
      {0x54, -8},
      {0xD0, 40},
      {0xDA, 120},
      {0xC5, 132},
      {0xE5, 924},
      {0xFF, 716},
      {0x7F, -716},
      {0x80, 4092 + 5 * 256},
      {0x00, -(4092 + 5 * 256)},
      {0xAA, 16764 + 15 * 1024},
      {0x2A, -(16764 + 15 * 1024)},
  }};
  // Every case runs even after a failure, and the message names the code in hex so that a wrong
  // sample points straight to its table row.
  for (const Case& c : kCases) {
    EXPECT_EQ(alaw_expand(c.code), c.sample) << "code 0x" << std::hex << int{c.code};
  }
}

// Every code's sample, written down once from the curve (sign from bit 7 after the XOR with
// 0xD5, segment offsets 132 * (2^s - 1), steps 2^(s+3)) and not computed by the code under test:
// a changed offset, shift or sign fails here whatever the other tests recompute.
TEST(AlawExpand, GivesTheWholeCurveAsWrittenDown) {
  // clang-format off
  constexpr std::array<int16_t, 256> kSamples = {
       -5372,  -5116,  -5884,  -5628,  -4348,  -4092,  -4860,  -4604,  // 0x00
       -7420,  -7164,  -7932,  -7676,  -6396,  -6140,  -6908,  -6652,  // 0x08
       -2620,  -2492,  -2876,  -2748,  -2108,  -1980,  -2364,  -2236,  // 0x10
       -3644,  -3516,  -3900,  -3772,  -3132,  -3004,  -3388,  -3260,  // 0x18
      -21884, -20860, -23932, -22908, -17788, -16764, -19836, -18812,  // 0x20
      -30076, -29052, -32124, -31100, -25980, -24956, -28028, -27004,  // 0x28
      -10876, -10364, -11900, -11388,  -8828,  -8316,  -9852,  -9340,  // 0x30
      -14972, -14460, -15996, -15484, -12924, -12412, -13948, -13436,  // 0x38
        -212,   -196,   -244,   -228,   -148,   -132,   -180,   -164,  // 0x40
        -340,   -324,   -372,   -356,   -276,   -260,   -308,   -292,  // 0x48
         -40,    -32,    -56,    -48,     -8,      0,    -24,    -16,  // 0x50
        -104,    -96,   -120,   -112,    -72,    -64,    -88,    -80,  // 0x58
       -1244,  -1180,  -1372,  -1308,   -988,   -924,  -1116,  -1052,  // 0x60
       -1756,  -1692,  -1884,  -1820,  -1500,  -1436,  -1628,  -1564,  // 0x68
        -556,   -524,   -620,   -588,   -428,   -396,   -492,   -460,  // 0x70
        -812,   -780,   -876,   -844,   -684,   -652,   -748,   -716,  // 0x78
        5372,   5116,   5884,   5628,   4348,   4092,   4860,   4604,  // 0x80
        7420,   7164,   7932,   7676,   6396,   6140,   6908,   6652,  // 0x88
        2620,   2492,   2876,   2748,   2108,   1980,   2364,   2236,  // 0x90
        3644,   3516,   3900,   3772,   3132,   3004,   3388,   3260,  // 0x98
       21884,  20860,  23932,  22908,  17788,  16764,  19836,  18812,  // 0xA0
       30076,  29052,  32124,  31100,  25980,  24956,  28028,  27004,  // 0xA8
       10876,  10364,  11900,  11388,   8828,   8316,   9852,   9340,  // 0xB0
       14972,  14460,  15996,  15484,  12924,  12412,  13948,  13436,  // 0xB8
         212,    196,    244,    228,    148,    132,    180,    164,  // 0xC0
         340,    324,    372,    356,    276,    260,    308,    292,  // 0xC8
          40,     32,     56,     48,      8,      0,     24,     16,  // 0xD0
         104,     96,    120,    112,     72,     64,     88,     80,  // 0xD8
        1244,   1180,   1372,   1308,    988,    924,   1116,   1052,  // 0xE0
        1756,   1692,   1884,   1820,   1500,   1436,   1628,   1564,  // 0xE8
         556,    524,    620,    588,    428,    396,    492,    460,  // 0xF0
         812,    780,    876,    844,    684,    652,    748,    716,  // 0xF8
  };
  // clang-format on
  for (int code = 0; code < 256; ++code) {
    // The index is the code itself, so kSamples must keep all 256 entries in code order, eight to
    // a row as the row comments mark.
    EXPECT_EQ(alaw_expand(static_cast<uint8_t>(code)), kSamples[static_cast<size_t>(code)])
        << "code 0x" << std::hex << code;
  }
}

// These are properties of the curve rather than values, so a table that was written down wrongly
// in the test above cannot also hide a broken sign or range here.
TEST(AlawExpand, IsSymmetricBoundedAndDistinctOverAllCodes) {
  std::set<int> samples;
  for (int code = 0; code < 256; ++code) {
    // The set gathers every distinct sample, so after the loop its size counts how many codes
    // collide.
    const int sample = alaw_expand(static_cast<uint8_t>(code));
    samples.insert(sample);
    // Bit 7 of the code is the sign: clear means negative.
    EXPECT_EQ(alaw_expand(static_cast<uint8_t>(code ^ 0x80)), -sample) << code;
    // Code 0x55 has bit 7 clear but gives 0, which is not negative, so the sign rule leaves zero
    // out.
    EXPECT_EQ(sample < 0, (code & 0x80) == 0 && sample != 0) << code;
    // 16764 + 15 * 1024 = 32124 is segment 7's offset 132 * 127 plus its largest step 15 << 10,
    // the largest magnitude the curve reaches.
    EXPECT_LE(std::abs(sample), 16764 + 15 * 1024) << code;
  }
  // The samples are symmetric, so a value and its negation are always two distinct entries except
  // for 0; 256 codes therefore give 255 values when 0 is the only shared one.
  EXPECT_EQ(samples.size(), 255u);  // only 0xD5 and 0x55 share a value, 0
  // std::set is ordered, so begin and rbegin are the smallest and largest samples, which must be
  // exactly -32124 and 32124.
  EXPECT_EQ(*samples.begin(), -(16764 + 15 * 1024));
  EXPECT_EQ(*samples.rbegin(), 16764 + 15 * 1024);
}

// segment_offsets is checked both against the samples it produces and against its closed form, so
// changing the table alone, or the expander alone, fails here.
TEST(AlawExpand, StepsDoubleFromSegmentToSegment) {
  for (unsigned segment = 0; segment < 8; ++segment) {
    for (unsigned mantissa = 0; mantissa < 16; ++mantissa) {
      // The pre-XOR value is below 0x80, and XOR with 0xD5 sets bit 7, so every code built here is
      // positive; the negative half is covered only by the symmetry test.
      const auto code = static_cast<uint8_t>(((segment << 4) | mantissa) ^ 0xD5u);
      EXPECT_EQ(alaw_expand(code),
                segment_offsets[segment] + static_cast<int>(mantissa << (segment + 3)));
    }
    // The closed form gives 0 for segment 0 and 132 * 127 = 16764 for segment 7, the base the step
    // of 1 << 10 is added to.
    EXPECT_EQ(segment_offsets[segment], 132 * ((1 << segment) - 1));
  }
}

// ITU-T G.711's decoding tables, code by code from 0x00 to 0xFF, as written down from the
// standard (and as sox, ffmpeg and libsndfile decode): not computed by the code under test.
constexpr std::array<int16_t, 256> kG711Alaw = {
    -5504,  -5248,  -6016,  -5760,  -4480,  -4224,  -4992,  -4736,  -7552,  -7296,  -8064,  -7808,
    -6528,  -6272,  -7040,  -6784,  -2752,  -2624,  -3008,  -2880,  -2240,  -2112,  -2496,  -2368,
    -3776,  -3648,  -4032,  -3904,  -3264,  -3136,  -3520,  -3392,  -22016, -20992, -24064, -23040,
    -17920, -16896, -19968, -18944, -30208, -29184, -32256, -31232, -26112, -25088, -28160, -27136,
    -11008, -10496, -12032, -11520, -8960,  -8448,  -9984,  -9472,  -15104, -14592, -16128, -15616,
    -13056, -12544, -14080, -13568, -344,   -328,   -376,   -360,   -280,   -264,   -312,   -296,
    -472,   -456,   -504,   -488,   -408,   -392,   -440,   -424,   -88,    -72,    -120,   -104,
    -24,    -8,     -56,    -40,    -216,   -200,   -248,   -232,   -152,   -136,   -184,   -168,
    -1376,  -1312,  -1504,  -1440,  -1120,  -1056,  -1248,  -1184,  -1888,  -1824,  -2016,  -1952,
    -1632,  -1568,  -1760,  -1696,  -688,   -656,   -752,   -720,   -560,   -528,   -624,   -592,
    -944,   -912,   -1008,  -976,   -816,   -784,   -880,   -848,   5504,   5248,   6016,   5760,
    4480,   4224,   4992,   4736,   7552,   7296,   8064,   7808,   6528,   6272,   7040,   6784,
    2752,   2624,   3008,   2880,   2240,   2112,   2496,   2368,   3776,   3648,   4032,   3904,
    3264,   3136,   3520,   3392,   22016,  20992,  24064,  23040,  17920,  16896,  19968,  18944,
    30208,  29184,  32256,  31232,  26112,  25088,  28160,  27136,  11008,  10496,  12032,  11520,
    8960,   8448,   9984,   9472,   15104,  14592,  16128,  15616,  13056,  12544,  14080,  13568,
    344,    328,    376,    360,    280,    264,    312,    296,    472,    456,    504,    488,
    408,    392,    440,    424,    88,     72,     120,    104,    24,     8,      56,     40,
    216,    200,    248,    232,    152,    136,    184,    168,    1376,   1312,   1504,   1440,
    1120,   1056,   1248,   1184,   1888,   1824,   2016,   1952,   1632,   1568,   1760,   1696,
    688,    656,    752,    720,    560,    528,    624,    592,    944,    912,    1008,   976,
    816,    784,    880,    848,
};
// Written down from the standard in the same way as the A-law table, the last code, 0xFF, gives 0
// and the first, 0x00, the most negative sample, as the landmarks below check.
constexpr std::array<int16_t, 256> kG711MuLaw = {
    -32124, -31100, -30076, -29052, -28028, -27004, -25980, -24956, -23932, -22908, -21884, -20860,
    -19836, -18812, -17788, -16764, -15996, -15484, -14972, -14460, -13948, -13436, -12924, -12412,
    -11900, -11388, -10876, -10364, -9852,  -9340,  -8828,  -8316,  -7932,  -7676,  -7420,  -7164,
    -6908,  -6652,  -6396,  -6140,  -5884,  -5628,  -5372,  -5116,  -4860,  -4604,  -4348,  -4092,
    -3900,  -3772,  -3644,  -3516,  -3388,  -3260,  -3132,  -3004,  -2876,  -2748,  -2620,  -2492,
    -2364,  -2236,  -2108,  -1980,  -1884,  -1820,  -1756,  -1692,  -1628,  -1564,  -1500,  -1436,
    -1372,  -1308,  -1244,  -1180,  -1116,  -1052,  -988,   -924,   -876,   -844,   -812,   -780,
    -748,   -716,   -684,   -652,   -620,   -588,   -556,   -524,   -492,   -460,   -428,   -396,
    -372,   -356,   -340,   -324,   -308,   -292,   -276,   -260,   -244,   -228,   -212,   -196,
    -180,   -164,   -148,   -132,   -120,   -112,   -104,   -96,    -88,    -80,    -72,    -64,
    -56,    -48,    -40,    -32,    -24,    -16,    -8,     0,      32124,  31100,  30076,  29052,
    28028,  27004,  25980,  24956,  23932,  22908,  21884,  20860,  19836,  18812,  17788,  16764,
    15996,  15484,  14972,  14460,  13948,  13436,  12924,  12412,  11900,  11388,  10876,  10364,
    9852,   9340,   8828,   8316,   7932,   7676,   7420,   7164,   6908,   6652,   6396,   6140,
    5884,   5628,   5372,   5116,   4860,   4604,   4348,   4092,   3900,   3772,   3644,   3516,
    3388,   3260,   3132,   3004,   2876,   2748,   2620,   2492,   2364,   2236,   2108,   1980,
    1884,   1820,   1756,   1692,   1628,   1564,   1500,   1436,   1372,   1308,   1244,   1180,
    1116,   1052,   988,    924,    876,    844,    812,    780,    748,    716,    684,    652,
    620,    588,    556,    524,    492,    460,    428,    396,    372,    356,    340,    324,
    308,    292,    276,    260,    244,    228,    212,    196,    180,    164,    148,    132,
    120,    112,    104,    96,     88,     80,     72,     64,     56,     48,     40,     32,
    24,     16,     8,      0,
};

// The generic expand_code is run with three curves: the two G.711 curves against the tables, and
// the tool's curve against alaw_expand, so the generic expander and the tool's own function cannot
// drift apart.
TEST(G711Expand, GivesTheStandardsTables) {
  for (unsigned code = 0; code < 256; ++code) {
    EXPECT_EQ(expand_code(kG711AlawCurve, static_cast<uint8_t>(code)), kG711Alaw[code])
        << "A-law 0x" << std::hex << code;
    EXPECT_EQ(expand_code(kG711MuLawCurve, static_cast<uint8_t>(code)), kG711MuLaw[code])
        << "mu-law 0x" << std::hex << code;
    EXPECT_EQ(expand_code(kToolAlawCurve, static_cast<uint8_t>(code)),
              alaw_expand(static_cast<uint8_t>(code)))
        << "tool 0x" << std::hex << code;
  }
  // The landmarks people check by hand.
  EXPECT_EQ(kG711Alaw[0xD5], 8);
  // The standard gives 8 and -8 for 0xD5 and 0x55, where the tool's curve gives 0 for both, and
  // -32256 where the tool's gives -32124; these landmarks fix that the two A-law curves differ.
  EXPECT_EQ(kG711Alaw[0x55], -8);
  EXPECT_EQ(kG711Alaw[0x2A], -32256);
  EXPECT_EQ(kG711MuLaw[0xFF], 0);
  EXPECT_EQ(kG711MuLaw[0x00], -32124);
}

// The expected bytes come from expand_code, so the whole-buffer call and every kernel are each
// compared with the scalar curve rather than with each other.
TEST(ExpandBlock, EveryKernelWritesTheSameLittleEndianSamplesByEveryCurve) {
  // All 256 codes, in several orders, at every length up to a few vectors and at unaligned
  // starts, so that each kernel's vector body and its tail are both covered.
  std::vector<uint8_t> codes(3 * 256 + 77);
  // 73 is odd, so i * 73 runs through all 256 codes within every block of 256, and adding i / 256
  // shifts the order from block to block: i = 1 gives 73, and i = 256 gives 1.
  for (size_t i = 0; i < codes.size(); ++i)
    codes[i] = static_cast<uint8_t>((i * 73 + i / 256) & 0xFF);
  const std::vector<ExpansionKernel> kernels = available_kernels();
  // The first kernel's name is pinned before any kernel is tried.
  ASSERT_EQ(std::string(kernels.front().name), "portable");
  for (const Curve curve : {Curve::kToolAlaw, Curve::kG711Alaw, Curve::kG711MuLaw}) {
    std::vector<uint8_t> expected(2 * codes.size());
    for (size_t i = 0; i < codes.size(); ++i) {
      // Casting to uint16_t keeps the two's-complement bits, so -8 becomes 0xFFF8 and is stored as
      // the bytes F8 then FF, low byte first.
      const auto sample = static_cast<uint16_t>(expand_code(segment_curve(curve), codes[i]));
      expected[2 * i] = static_cast<uint8_t>(sample & 0xFF);
      expected[2 * i + 1] = static_cast<uint8_t>(sample >> 8);
    }
    std::vector<uint8_t> whole(2 * codes.size());
    // expand_block takes the curve as an enum, unlike the kernels, which take
    // segment_curve(curve), so both paths into the table lookup are checked.
    expand_block(curve, codes.data(), codes.size(), whole.data());
    ASSERT_EQ(whole, expected) << "expand_block, curve " << static_cast<int>(curve);
    for (const ExpansionKernel& kernel : kernels) {
      // Starts of 1 and 7 move the input pointer off any vector alignment that the buffer has at
      // 0.
      for (const size_t start : {size_t{0}, size_t{1}, size_t{7}}) {
        // Counts go one by one from 0 to 80 to cover every tail length around the vector widths,
        // then jump by 97 (177, 274 and so on) while the slice still fits in the 845 codes.
        for (size_t count = 0; start + count <= codes.size(); count += count < 80 ? 1 : 97) {
          // The two extra bytes are filled with 0xEE as a sentinel, so a kernel that writes too
          // far is caught instead of going unseen.
          std::vector<uint8_t> out(2 * count + 2, 0xEE);
          kernel.expand(segment_curve(curve), codes.data() + start, count, out.data());
          // Only the first 2 * count bytes are compared, against the expected bytes that begin at
          // twice the start index.
          ASSERT_TRUE(std::equal(out.begin(), out.begin() + static_cast<ptrdiff_t>(2 * count),
                                 expected.begin() + static_cast<ptrdiff_t>(2 * start)))
              << kernel.name << ", curve " << static_cast<int>(curve) << ", from " << start << ", "
              << count << " codes";
          // Only the first byte past the output is checked.
          ASSERT_EQ(out[2 * count], 0xEE) << kernel.name << ": wrote past the end";
        }
      }
    }
  }
  // The line is printed after every curve and kernel has passed, and it gives the last kernel's
  // name as the fastest.
  std::printf("kernels checked: %zu (fastest: %s)\n", kernels.size(), kernels.back().name);
}

}  // namespace
}  // namespace vorma
