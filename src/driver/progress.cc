// SPDX-License-Identifier: Apache-2.0
#include "driver/progress.h"

#include <algorithm>
#include <cstdio>

namespace vorma {

ProgressHost::ProgressHost(Host* host, const Outcomes* outcomes)
    : HostWrapper(host), outcomes_(outcomes), start_(std::chrono::steady_clock::now()) {
  // drawn_at_ starts at start_, so the first draw waits 100 ms and a shorter run never shows the
  // line.
  drawn_at_ = start_;
}

// Clearing first keeps printed text off the progress line, which comes back on a later draw.
void ProgressHost::print(std::string_view text) {
  clear();
  HostWrapper::print(text);
}

void ProgressHost::print_error(std::string_view line) {
  clear();
  HostWrapper::print_error(line);
}

// Redraws the line beneath the text just flushed, if 100 ms have passed since the last draw.
void ProgressHost::flush_console() {
  HostWrapper::flush_console();
  draw();
}

void ProgressHost::converting(uint64_t bytes_done) {
  // Catching up the settled count here keeps draw from zeroing the bytes of the file just begun.
  if (outcomes_->settled() != settled_) settled_ = outcomes_->settled();
  in_file_bytes_ = bytes_done;
  draw();
}

void ProgressHost::clear() {
  if (!drawn_) return;
  drawn_ = false;
  // Drawing an empty line erases the old text in place.
  HostWrapper::draw_progress("");
}

std::string ProgressHost::line(size_t files_done, size_t files_found, uint64_t bytes_done,
                               uint64_t bytes_found, double seconds) {
  constexpr double kMiB = 1024.0 * 1024.0;
  // The rate is averaged over the whole run and is 0 before any time has passed, which also leaves
  // out the time left.
  const double rate = seconds > 0 ? static_cast<double>(bytes_done) / kMiB / seconds : 0;
  char text[160];
  int length = std::snprintf(text, sizeof text, "vorma: %zu/%zu files, %.1f/%.1f MiB, %.1f MiB/s",
                             files_done, files_found, static_cast<double>(bytes_done) / kMiB,
                             static_cast<double>(bytes_found) / kMiB, rate);
  // The time left is added only when the rate is positive, no more is done than found, and the
  // first text fitted: 78.1 MiB at 12.3 MiB/s gives 6 s, shown as "0:06 left".
  if (rate > 0 && bytes_found >= bytes_done && length > 0 &&
      static_cast<size_t>(length) < sizeof text) {
    const auto left =
        static_cast<long>(static_cast<double>(bytes_found - bytes_done) / kMiB / rate);
    length += std::snprintf(text + length, sizeof text - static_cast<size_t>(length),
                            ", %ld:%02ld left", left / 60, left % 60);
  }
  // snprintf returns the length it wanted, so the length is capped at the buffer's text, and a
  // negative error gives an empty line.
  return {text, static_cast<size_t>(std::max(0, std::min<int>(length, sizeof text - 1)))};
}

void ProgressHost::draw() {
  const auto now = std::chrono::steady_clock::now();
  // At most ten draws a second; a skipped draw is not made up later.
  if (now - drawn_at_ < std::chrono::milliseconds(100)) return;
  drawn_at_ = now;
  // A file settled since the last count: its bytes are in the outcomes, no longer in hand.
  if (outcomes_->settled() != settled_) {
    settled_ = outcomes_->settled();
    in_file_bytes_ = 0;
  }
  const double seconds = std::chrono::duration<double>(now - start_).count();
  HostWrapper::draw_progress(line(outcomes_->settled(), outcomes_->found,
                                  outcomes_->settled_bytes + in_file_bytes_, outcomes_->found_bytes,
                                  seconds));
  drawn_ = true;
}

}  // namespace vorma
