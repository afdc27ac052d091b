// SPDX-License-Identifier: Apache-2.0
// Throughput of each block kernel, by each curve, on one block of random codes (Google
// Benchmark).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "codec/alaw_kernels.h"

namespace {

// Times one kernel on state.range(0) codes drawn from a fixed seed of 1, so every kernel and curve
// expands the same bytes; out holds two bytes per code.
void expand(benchmark::State& state, vorma::BlockKernel kernel, const vorma::SegmentCurve* curve) {
  const auto count = static_cast<size_t>(state.range(0));
  std::vector<uint8_t> codes(count);
  std::mt19937 random(1);
  for (uint8_t& code : codes) code = static_cast<uint8_t>(random());
  std::vector<uint8_t> out(2 * count);
  for (auto _ : state) {
    kernel(*curve, codes.data(), count, out.data());
    // DoNotOptimize and ClobberMemory keep the compiler from treating the stores into out as dead
    // and removing the loop.
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  // Counts source codes, not output bytes: with Arg(64 * 1024) each iteration reports 65536 bytes
  // though it writes 131072.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(count));
}

// Registers during static initialization, before BENCHMARK_MAIN's main runs, one benchmark per
// kernel and curve pair, named like "portable tool A-law".
const bool registered = [] {
  const std::pair<const char*, const vorma::SegmentCurve*> curves[] = {
      {"tool A-law", &vorma::kToolAlawCurve},
      {"G.711 A-law", &vorma::kG711AlawCurve},
      {"G.711 mu-law", &vorma::kG711MuLawCurve}};
  for (const vorma::ExpansionKernel& kernel : vorma::available_kernels()) {
    for (const auto& [name, curve] : curves) {
      benchmark::RegisterBenchmark((std::string(kernel.name) + " " + name).c_str(), expand,
                                   kernel.expand, curve)
          ->Arg(64 * 1024);
    }
  }
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
