// SPDX-License-Identifier: Apache-2.0
// The progress line a person watching a terminal sees on standard error while a run goes on:
// files done of those found, MiB done, the rate and the time left, redrawn in place and cleared
// at the end. Drawn only where the host says a person sees it and no log records it.
#ifndef VORMA_DRIVER_PROGRESS_H_
#define VORMA_DRIVER_PROGRESS_H_

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "driver/outcomes.h"
#include "host/host_wrapper.h"

namespace vorma {

// A host that draws the progress line between the console's other text: it clears the line
// before any text, and redraws it as work goes on, at most ten times a second.
class ProgressHost final : public HostWrapper {
 public:
  ProgressHost(Host* host, const Outcomes* outcomes);
  ~ProgressHost() override { clear(); }
  ProgressHost(const ProgressHost&) = delete;
  ProgressHost& operator=(const ProgressHost&) = delete;

  void print(std::string_view text) override;
  void print_error(std::string_view line) override;
  void flush_console() override;
  void converting(uint64_t bytes_done) override;
  // Removes the line, for good unless more work comes.
  void clear();

  // The line for these figures: "vorma: 120/5000 files, 1.9/80.0 MiB, 12.3 MiB/s, 0:06 left".
  static std::string line(size_t files_done, size_t files_found, uint64_t bytes_done,
                          uint64_t bytes_found, double seconds);

 private:
  void draw();

  const Outcomes* outcomes_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point drawn_at_;
  bool drawn_ = false;
  size_t settled_ = 0;          // files settled when the file in hand began
  uint64_t in_file_bytes_ = 0;  // done of the file in hand
};

}  // namespace vorma

#endif  // VORMA_DRIVER_PROGRESS_H_
