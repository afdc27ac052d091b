// SPDX-License-Identifier: Apache-2.0
#include "driver/group_commit.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "host/host_wrapper.h"

namespace vorma {
namespace {

// A host whose console text is held back, to be printed once the files before it are done.
class HeldConsole final : public HostWrapper {
 public:
  explicit HeldConsole(Host* host) : HostWrapper(host) {}
  void print(std::string_view text) override { text_.append(text); }
  void flush_console() override {}
  std::string take_text() { return std::move(text_); }

 private:
  std::string text_;
};

// A name as a case-insensitive file system (Windows, FAT, exFAT) compares it: two names in one
// directory may name the same file if their folded forms are equal.
std::string folded(const std::string& name) {
  std::string fold(name.size(), '\0');
  std::transform(name.begin(), name.end(), fold.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return fold;
}

// The names a conversion uses: its source, temporary and backup.
std::array<const std::string*, 3> all_of(const FileNames& names) {
  return {&names.source, &names.temporary, &names.backup};
}

}  // namespace

GroupCommit::GroupCommit(Host& host, size_t max_files)
    : host_(host),
      max_files_(
          std::max<size_t>(1, std::min(max_files, host.open_file_limit() > kReservedFiles
                                                      ? host.open_file_limit() - kReservedFiles
                                                      : 1))) {}

size_t GroupCommit::window_files() const {
  return synced_at_once_ ? max_files_ : std::min(max_files_, kMaxFiles);
}

uint64_t GroupCommit::window_byte_limit() const {
  return synced_at_once_ ? kMaxBytesAtOnce : kMaxBytes;
}

bool GroupCommit::fits(const Directory& directory, const FileNames& names, bool known,
                       const FileStatus& status) const {
  if (window_.empty()) return true;
  // Names are compared only within one directory: another one could alias them.
  const uint64_t byte_limit = window_byte_limit();
  if (!known || &directory != directory_ || window_.size() >= window_files() ||
      status.size > kMaxBytes || status.size > byte_limit - std::min(window_bytes_, byte_limit)) {
    return false;
  }
  const auto in_use = [this](const std::string* name) {
    return names_in_use_.count(folded(*name)) != 0;
  };
  const std::array<const std::string*, 3> ours = all_of(names);
  if (std::any_of(ours.begin(), ours.end(), in_use)) return false;
  return std::none_of(window_.begin(), window_.end(), [&status](const Waiting& waiting) {
    return waiting.written && waiting.file.opened.device == status.device &&
           waiting.file.opened.inode == status.inode;
  });
}

void GroupCommit::add(Directory& directory, const FileNames& names) {
  FileStatus status;
  const bool known = host_.status_of(directory, names.source, &status);
  if (!fits(directory, names, known, status)) complete();
  if (directory_ != &directory) {
    directory_ = &directory;
    synced_at_once_ = host_.syncs_file_system_at_once(directory);
  }

  // The window's first file shows its text as it goes; the others' waits for the files before.
  Waiting waiting;
  ConvertResult result;
  if (window_.empty()) {
    result = write_pcm_file(host_, directory, names, &waiting.file);
  } else {
    HeldConsole held(&host_);
    result = write_pcm_file(held, directory, names, &waiting.file);
    waiting.text = held.take_text();
  }
  waiting.written = result == ConvertResult::kConverted;
  // Where the window will be synced with its file system, that sync writes the file back; else
  // its writeback starts now, overlapping the next files' work.
  if (waiting.written && !synced_at_once_) waiting.file.target->start_sync();
  if (waiting.written) {
    for (const std::string* name : all_of(names)) names_in_use_.insert(folded(*name));
  }
  if (waiting.written || !window_.empty()) {
    window_.push_back(std::move(waiting));
    window_bytes_ += status.size;
  }
  // A file too large to wait beside others is finished at once, as are the files of a full
  // window, and all of them once a signal asks the tool to stop.
  if (status.size > kMaxBytes || window_.size() >= window_files() ||
      result == ConvertResult::kInterrupted) {
    complete();
  }
}

void GroupCommit::complete() {
  // A window of several PCM files on a file system that commits them all at once: one sync of
  // it instead of one per file. Otherwise, or if it reports an error, each file is synced on
  // its own (which also tells which failed).
  const auto written = std::count_if(window_.begin(), window_.end(),
                                     [](const Waiting& waiting) { return waiting.written; });
  if (written > 1 && host_.pending_signal() == 0 &&
      host_.sync_file_system(*directory_) == Host::FileSystemSync::kSynced) {
    for (Waiting& waiting : window_) waiting.file.synced = true;
  }
  for (Waiting& waiting : window_) {
    host_.print(waiting.text);
    if (!waiting.written) continue;
    if (host_.pending_signal() != 0) {
      abandon_conversion(host_, &waiting.file);
    } else if (finish_conversion(host_, &waiting.file) == ConvertResult::kConverted) {
      changed_.insert(directory_);
    }
  }
  window_.clear();
  names_in_use_.clear();
  window_bytes_ = 0;
  host_.flush_console();
}

}  // namespace vorma
