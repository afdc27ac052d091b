// SPDX-License-Identifier: Apache-2.0
#include "driver/outcomes.h"

#include <cstdio>

namespace vorma {

// Each result bumps exactly one of the four counts that settled() sums, and the bytes join
// settled_bytes whatever the result.
void Outcomes::add(ConvertResult result, uint64_t bytes) {
  switch (result) {
    case ConvertResult::kConverted:
      ++converted;
      break;
    case ConvertResult::kLeftAlone:
      ++left_alone;
      break;
    case ConvertResult::kFailed:
      ++failed;
      break;
    case ConvertResult::kInterrupted:
      ++interrupted;
      break;
  }
  settled_bytes += bytes;
}

// Failed files, blocked stopped conversions and failed syncs make the status 1; files left alone
// or interrupted do not.
int Outcomes::exit_status() const { return failed + named + unsynced > 0 ? 1 : 0; }

std::string Outcomes::summary(bool undo, bool dry_run, double seconds,
                              const std::string& signal_name) const {
  const char* done = undo ? "restored" : "converted";
  std::string line = "vorma: ";
  if (!signal_name.empty()) line += "interrupted by " + signal_name + ": ";
  line += std::to_string(converted) + (dry_run ? " would be " : " ") + done + ", " +
          std::to_string(left_alone) + " left alone, " + std::to_string(failed) +
          (dry_run ? " would fail" : " failed");
  // Those stopped midway, and those found but not begun (a directory not entered counts as a
  // failure, but was never found: settled can pass found).
  const size_t untouched = interrupted + (found > settled() ? found - settled() : 0);
  // Reported only when a signal stopped the run: found 10 and settled 7 with 1 interrupted gives 1
  // + 3 = 4 left as they were.
  if (untouched > 0 && !signal_name.empty()) {
    line += ", " + std::to_string(untouched) + " left as they were";
  }
  if (finished > 0) {
    line += ", " + std::to_string(finished) + " stopped conversion" + (finished == 1 ? "" : "s") +
            (dry_run ? " would be finished" : " finished");
  }
  if (named > 0) {
    line +=
        ", " + std::to_string(named) + " stopped conversion" + (named == 1 ? "" : "s") + " blocked";
  }
  if (unsynced > 0) line += ", " + std::to_string(unsynced) + " directory syncs failed";
  // Two decimal places, so 0.4213 seconds reads " in 0.42 s"; snprintf truncates rather than
  // writing past the buffer.
  char time[32];
  (void)std::snprintf(time, sizeof time, " in %.2f s", seconds);
  return line + time;
}

}  // namespace vorma
