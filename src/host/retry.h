// SPDX-License-Identifier: Apache-2.0
// Retrying a file operation that another process may block for a moment: on Windows a virus
// scanner or a sync client that opens a new file briefly makes renames and deletes of it fail
// with a sharing violation.
#ifndef VORMA_HOST_RETRY_H_
#define VORMA_HOST_RETRY_H_

#include <cstdint>

namespace vorma {

// The pauses between tries: 10 ms, doubled each time, 1.27 s in all.
inline constexpr uint32_t kFirstPauseMs = 10;
inline constexpr uint32_t kLastPauseMs = 640;

// Calls `attempt` (true on success) until it succeeds, or until `busy` says that its failure
// was not one that waiting cures, or the pauses are used up; `pause(ms)` waits. Returns whether
// the operation succeeded.
template <typename Attempt, typename Busy, typename Pause>
bool retry_while_busy(Attempt attempt, Busy busy, Pause pause) {
  for (uint32_t ms = kFirstPauseMs;; ms *= 2) {
    if (attempt()) return true;
    if (ms > kLastPauseMs || !busy()) return false;
    pause(ms);
  }
}

}  // namespace vorma

#endif  // VORMA_HOST_RETRY_H_
