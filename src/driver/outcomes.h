// SPDX-License-Identifier: Apache-2.0
// What became of the files a run offered: the counts its summary gives, its exit status, and
// the totals a progress line measures against.
#ifndef VORMA_DRIVER_OUTCOMES_H_
#define VORMA_DRIVER_OUTCOMES_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "convert/convert_file.h"

namespace vorma {

struct Outcomes {
  // Found so far: the files offered, and their sizes where a progress line wants them.
  size_t found = 0;
  uint64_t found_bytes = 0;
  // Settled so far.
  size_t converted = 0;   // converted, or restored (in a dry run: would be)
  size_t left_alone = 0;  // not for the tool: not WAVE, not A-law, nothing to restore
  size_t failed = 0;      // anything else: a failure, reported on standard error
  size_t interrupted = 0;
  uint64_t settled_bytes = 0;
  // Stopped runs' conversions finished, and those named with what blocks them instead.
  size_t finished = 0;
  size_t named = 0;
  // Directories whose sync failed at the end.
  size_t unsynced = 0;

  // Counts the outcome of one file of `bytes` bytes.
  void add(ConvertResult result, uint64_t bytes);
  size_t settled() const { return converted + left_alone + failed + interrupted; }
  // 1 if anything failed or needs a person, else 0.
  int exit_status() const;
  // The summary line, without its line feed: "vorma: 3 converted, 1 left alone, 0 failed in
  // 0.42 s", in the words of the run's mode; `signal_name` is empty unless a signal stopped it.
  std::string summary(bool undo, bool dry_run, double seconds,
                      const std::string& signal_name) const;
};

}  // namespace vorma

#endif  // VORMA_DRIVER_OUTCOMES_H_
