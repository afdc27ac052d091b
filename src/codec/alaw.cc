// SPDX-License-Identifier: Apache-2.0
#include "codec/alaw.h"

#include "codec/alaw_kernels.h"

namespace vorma {

// Stores each sample low byte first whatever the host's byte order: -132, 0xFF7C as uint16_t,
// becomes 0x7C then 0xFF.
void expand_block_portable(const SegmentCurve& curve, const uint8_t* codes, size_t count,
                           uint8_t* out) {
  for (size_t i = 0; i < count; ++i) {
    const auto sample = static_cast<uint16_t>(expand_code(curve, codes[i]));
    out[2 * i] = static_cast<uint8_t>(sample & 0xFFu);
    out[2 * i + 1] = static_cast<uint8_t>(sample >> 8);
  }
}

std::vector<ExpansionKernel> available_kernels() {
  // The portable kernel is always present and first, so back() in expand_block always has an
  // entry; wider kernels are appended after it.
  std::vector<ExpansionKernel> kernels = {{"portable", expand_block_portable}};
#ifdef VORMA_HAVE_X86_KERNELS
  if (__builtin_cpu_supports("ssse3")) kernels.push_back({"ssse3", expand_block_ssse3});
  if (__builtin_cpu_supports("avx2")) kernels.push_back({"avx2", expand_block_avx2});
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")) {
    kernels.push_back({"avx512", expand_block_avx512});
  }
#endif
  return kernels;
}

void expand_block(Curve curve, const uint8_t* codes, size_t count, uint8_t* out) {
  // A function-local static: the processor's features are checked once, on the first call, and
  // every later call reuses the chosen kernel.
  static const BlockKernel fastest = available_kernels().back().expand;
  fastest(segment_curve(curve), codes, count, out);
}

}  // namespace vorma
