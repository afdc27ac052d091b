// SPDX-License-Identifier: Apache-2.0
#include "driver/group_commit.h"

#include <algorithm>
#include <array>
#include <numeric>
#include <string_view>
#include <utility>

#include "convert/report.h"
#include "driver/held_console.h"
#include "host/path.h"

namespace vorma {
namespace {

// The names a conversion uses: its source, temporary and backup.
std::array<const std::string*, 3> all_of(const FileNames& names) {
  return {&names.source, &names.temporary, &names.backup};
}

}  // namespace

GroupCommit::GroupCommit(Host& host, Outcomes* outcomes, bool quiet, size_t max_files,
                         const Decoding& decoding)
    : host_(host),
      outcomes_(outcomes),
      quiet_(quiet),
      decoding_(decoding),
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
  // A window spans directories of one file system, whose one sync makes them all durable, and
  // no more of them than kMaxDirectories.
  const bool joins = &directory == directory_ || window_directories_.count(&directory) != 0 ||
                     (directory.device() != 0 && directory.device() == directory_->device() &&
                      window_directories_.size() < kMaxDirectories);
  const uint64_t byte_limit = window_byte_limit();
  const size_t text_bytes =
      std::accumulate(window_.begin(), window_.end(), unsettled_text_.size(),
                      [](size_t sum, const Waiting& waiting) { return sum + waiting.text.size(); });
  if (!known || !joins || window_.size() >= window_files() || status.size > kMaxBytes ||
      text_bytes >= kMaxHeldTextBytes ||
      status.size > byte_limit - std::min(window_bytes_, byte_limit)) {
    return false;
  }
  const auto in_use = [this, &directory](const std::string* name) {
    return names_in_use_.count({&directory, folded(*name)}) != 0;
  };
  const std::array<const std::string*, 3> ours = all_of(names);
  if (std::any_of(ours.begin(), ours.end(), in_use)) return false;
  return std::none_of(window_.begin(), window_.end(), [&status](const Waiting& waiting) {
    return waiting.written && waiting.file.opened.device == status.device &&
           waiting.file.opened.inode == status.inode;
  });
}

std::string GroupCommit::shown(std::string text, std::string_view more,
                               ConvertResult result) const {
  const bool converted = result == ConvertResult::kConverted;
  if (quiet_ && converted) return {};  // nothing to join: a deep tree's lines are long
  text += more;
  return quiet_ ? quiet_text(text, converted) : text;
}

void GroupCommit::add(Directory& directory, const FileNames& names) {
  FileStatus status;
  const bool known = host_.status_of(directory, names.source, &status);
  if (!fits(directory, names, known, status)) complete();
  if (window_.empty() && directory_ != &directory) {
    directory_ = &directory;
    synced_at_once_ = host_.syncs_file_system_at_once(directory);
  }
  // A file large enough for its dots to matter shows them as it converts, once the text before
  // it is shown (its swaps made durable first). Others wait for the files before them.
  const bool large = status.size > kMaxBytes;
  if (window_.empty() && large && !quiet_) settle();
  const bool live = window_.empty() && unsettled_text_.empty() && !quiet_;

  Waiting waiting;
  waiting.bytes = status.size;
  ConvertResult result;
  if (live) {
    result = write_pcm_file(host_, directory, names, &waiting.file, decoding_);
  } else {
    HeldConsole held(&host_);
    result = write_pcm_file(held, directory, names, &waiting.file, decoding_);
    waiting.text = held.take_text();
  }
  waiting.written = result == ConvertResult::kConverted;
  if (!waiting.written) {
    // Settled already: its text is whole.
    outcomes_->add(result, status.size);
    waiting.text = shown(std::move(waiting.text), {}, result);
  }
  // Where the window will be synced with its file system, that sync writes the file back; else
  // its writeback starts now, overlapping the next files' work.
  if (waiting.written && !synced_at_once_) waiting.file.target->start_sync();
  if (waiting.written) {
    for (const std::string* name : all_of(names)) names_in_use_.insert({&directory, folded(*name)});
    window_directories_.insert(&directory);
  }
  if (waiting.written || !window_.empty()) {
    window_bytes_ += status.size;
    window_.push_back(std::move(waiting));
  } else {
    hold(waiting.text, nullptr);
  }
  // A file too large to wait beside others is finished at once, as are the files of a full
  // window, and all of them once a signal asks the tool to stop.
  if (large || window_.size() >= window_files() || result == ConvertResult::kInterrupted) {
    complete();
  }
}

void GroupCommit::complete() {
  if (window_.empty()) return;
  // A window of several PCM files on a file system that commits them all at once: one sync of
  // it instead of one per file. Otherwise, or if it reports an error, each file is synced on
  // its own (which also tells which failed).
  const auto written = std::count_if(window_.begin(), window_.end(),
                                     [](const Waiting& waiting) { return waiting.written; });
  const bool synced_whole = written > 1 && host_.pending_signal() == 0 &&
                            host_.sync_file_system(*directory_) == Host::FileSystemSync::kSynced;
  if (synced_whole) {
    for (Waiting& waiting : window_) waiting.file.synced = true;
    // That sync committed the swaps before it on this file system too: their text is true now.
    const bool same_file_system =
        std::all_of(unsettled_.begin(), unsettled_.end(), [this](const Directory* directory) {
          return directory == directory_ ||
                 (directory->device() != 0 && directory->device() == directory_->device());
        });
    if (same_file_system) unsettled_.clear();
  }
  // The text before this window's shows first: a sync of its directories where the one above
  // did not make it true.
  settle();
  std::set<Directory*> swapped;
  std::string text;
  for (Waiting& waiting : window_) {
    if (!waiting.written) {
      text += waiting.text;
      continue;
    }
    HeldConsole held(&host_);
    ConvertResult result = ConvertResult::kInterrupted;
    if (host_.pending_signal() != 0) {
      abandon_conversion(held, &waiting.file);
    } else {
      result = finish_conversion(held, &waiting.file);
    }
    if (result == ConvertResult::kConverted) swapped.insert(waiting.file.directory);
    outcomes_->add(result, waiting.bytes);
    text += shown(std::move(waiting.text), held.take_text(), result);
  }
  window_.clear();
  names_in_use_.clear();
  window_directories_.clear();
  window_bytes_ = 0;
  unsettled_.insert(swapped.begin(), swapped.end());
  hold(text, nullptr);
  // Where the file system is not synced whole, no later sync makes these swaps durable for
  // free: their directories are synced now.
  if (!synced_at_once_) settle();
  let_go();
  host_.flush_console();
}

void GroupCommit::hold(const std::string& text, Directory* changed) {
  if (changed != nullptr) unsettled_.insert(changed);
  if (unsettled_.empty() && unsettled_text_.empty()) {
    host_.print(text);
    return;
  }
  unsettled_text_ += text;
  // Text does not pile up beyond its bound: past it, the directories are synced now.
  if (unsettled_text_.size() >= kMaxHeldTextBytes) settle();
}

bool GroupCommit::uses(Directory* directory) const {
  return (!window_.empty() && directory_ == directory) ||
         window_directories_.count(directory) != 0 || unsettled_.count(directory) != 0;
}

void GroupCommit::adopt(std::unique_ptr<Directory> directory) {
  if (directory_ == directory.get() && window_.empty()) directory_ = nullptr;
  if (!uses(directory.get())) return;
  adopted_.push_back(std::move(directory));
  // Kept open only for the window and the text that waits: a bound on descriptors.
  if (adopted_.size() > 2 * kMaxDirectories) {
    complete();
    settle();
  }
}

void GroupCommit::let_go() {
  const auto unused = [this](const std::unique_ptr<Directory>& directory) {
    if (uses(directory.get())) return false;
    if (directory_ == directory.get()) directory_ = nullptr;
    return true;
  };
  adopted_.erase(std::remove_if(adopted_.begin(), adopted_.end(), unused), adopted_.end());
}

void GroupCommit::settle() {
  std::string failures;
  for (Directory* directory : unsettled_) {
    if (host_.sync_directory(*directory)) continue;
    const std::string reason = host_.error_text();
    const std::string name = directory->prefix().empty() ? "." : directory->prefix();
    failures += "Sync of '" + host_.shown_name(name) + "' failed!\a\n";
    report_error_at(host_, name, "cannot sync", reason);
    ++outcomes_->unsynced;
  }
  unsettled_.clear();
  host_.print(unsettled_text_);
  host_.print(failures);
  std::string().swap(unsettled_text_);  // its room too: a deep tree's lines are long
  let_go();
  host_.flush_console();
}

}  // namespace vorma
