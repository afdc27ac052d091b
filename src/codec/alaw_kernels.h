// SPDX-License-Identifier: Apache-2.0
// The implementations behind expand_block: a portable loop over expand_code, and on x86-64
// vector kernels that run the same arithmetic on 16-bit lanes, chosen at run time. Each takes
// the curve's tables, so that every curve runs through the same kernels.
#ifndef VORMA_CODEC_ALAW_KERNELS_H_
#define VORMA_CODEC_ALAW_KERNELS_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "codec/alaw.h"

namespace vorma {

using BlockKernel = void (*)(const SegmentCurve& curve, const uint8_t* codes, size_t count,
                             uint8_t* out);

struct ExpansionKernel {
  const char* name;
  BlockKernel expand;
};

// The kernels this processor can run, the portable loop first and the fastest last.
std::vector<ExpansionKernel> available_kernels();

void expand_block_portable(const SegmentCurve& curve, const uint8_t* codes, size_t count,
                           uint8_t* out);

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VORMA_HAVE_X86_KERNELS 1
void expand_block_ssse3(const SegmentCurve& curve, const uint8_t* codes, size_t count,
                        uint8_t* out);
void expand_block_avx2(const SegmentCurve& curve, const uint8_t* codes, size_t count, uint8_t* out);
void expand_block_avx512(const SegmentCurve& curve, const uint8_t* codes, size_t count,
                         uint8_t* out);
#endif

}  // namespace vorma

#endif  // VORMA_CODEC_ALAW_KERNELS_H_
