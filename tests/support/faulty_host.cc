// SPDX-License-Identifier: Apache-2.0
#include "support/faulty_host.h"

#include <algorithm>
#include <csignal>

namespace vorma::test {
namespace {

// Fails one read, or ends early: reads past `end` come back short, as they do once another
// process has cut the file.
class FaultySourceFile : public SourceFile {
 public:
  // Wraps another host and fails chosen steps for names containing the victim string, passing
  // every other name to the wrapped host unchanged. The victim's sources and targets are wrapped
  // in turn: FaultySourceFile fails one numbered read or cuts reads off at an end, and
  // FaultyTargetFile caps the bytes written or fails a finishing step after the real step has run.
  // The victim's no-replace renames are counted in call order, so kFirstRename, kSecondRename and
  // kUndoRename pick the first, second and third. count_ serves as the failing read's index, the
  // shrunk length, the write limit or the signal poll, depending on the fault.
  FaultySourceFile(std::unique_ptr<SourceFile> file, int64_t failing_read, uint64_t end)
      : file_(std::move(file)), failing_read_(failing_read), end_(end) {}
  const FileStatus& status() const override { return file_->status(); }
  int64_t read_at(uint64_t offset, void* buffer, size_t count) override {
    // reads_ counts every call, the failing one included: with failing_read 2 the third read
    // returns -1 and later reads work again. A failing_read of -1 never matches.
    if (reads_++ == failing_read_) return -1;
    if (offset >= end_) return 0;
    // With end 100, offset 96 and count 8, only 4 bytes are asked for.
    return file_->read_at(offset, buffer, std::min<uint64_t>(count, end_ - offset));
  }
  std::vector<ExtendedAttribute> extended_attributes() override {
    return file_->extended_attributes();
  }

 private:
  std::unique_ptr<SourceFile> file_;
  int64_t failing_read_;
  uint64_t end_;
  int64_t reads_ = 0;
};

// Writes up to `limit` bytes, as a full disk would, then fails; or fails at one finishing step.
class FaultyTargetFile : public TargetFile {
 public:
  FaultyTargetFile(std::unique_ptr<TargetFile> file, uint64_t limit, std::set<Fault> faults)
      : file_(std::move(file)), limit_(limit), faults_(std::move(faults)) {}
  bool append(const void* data, size_t count) override {
    // With limit 10, written 8 and count 4, room is 2: two bytes go in and false is returned.
    // written_ never passes limit_, so the subtraction cannot wrap.
    const auto room = static_cast<size_t>(std::min<uint64_t>(count, limit_ - written_));
    if (!file_->append(data, room)) return false;
    written_ += room;
    return room == count;
  }
  bool keep_attributes(const FileStatus& status,
                       const std::vector<ExtendedAttribute>& extended) override {
    // The wrapped step runs first, so its effects and log entry remain even when the fault then
    // reports failure; sync and close below behave the same way.
    return file_->keep_attributes(status, extended) && faults_.count(Fault::kKeepAttributes) == 0;
  }
  FileIdentity identity() override { return file_->identity(); }
  bool publish() override { return file_->publish(); }
  bool named() const override { return file_->named(); }
  void reserve(uint64_t bytes) override { file_->reserve(bytes); }
  void start_sync() override { file_->start_sync(); }
  bool sync() override { return file_->sync() && faults_.count(Fault::kSync) == 0; }
  bool close() override { return file_->close() && faults_.count(Fault::kClose) == 0; }

 private:
  std::unique_ptr<TargetFile> file_;
  uint64_t limit_;
  std::set<Fault> faults_;
  uint64_t written_ = 0;
};

}  // namespace

std::unique_ptr<SourceFile> FaultyHost::open_source(Directory& directory, const std::string& name) {
  // Fails before the wrapped host is asked at all.
  if (hits(Fault::kOpenSource, name)) return nullptr;
  std::unique_ptr<SourceFile> file = HostWrapper::open_source(directory, name);
  if (file == nullptr) return file;
  // kRead is checked before kShrink, so with both set only the failing read applies.
  if (hits(Fault::kRead, name)) {
    return std::make_unique<FaultySourceFile>(std::move(file), static_cast<int64_t>(count_),
                                              UINT64_MAX);
  }
  if (hits(Fault::kShrink, name))
    return std::make_unique<FaultySourceFile>(std::move(file), -1, count_);
  return file;
}

bool FaultyHost::status_of(Directory& directory, const std::string& name, FileStatus* status) {
  if (hits(Fault::kStatus, name)) return false;
  return HostWrapper::status_of(directory, name, status);
}

std::unique_ptr<TargetFile> FaultyHost::create_exclusive(Directory& directory,
                                                         const std::string& name) {
  if (hits(Fault::kCreateTemporary, name)) return nullptr;
  std::unique_ptr<TargetFile> file = HostWrapper::create_exclusive(directory, name);
  // Only the victim's targets are wrapped. The full fault set goes along, so kKeepAttributes,
  // kSync and kClose apply even without kWrite.
  if (file == nullptr || name.find(victim_) == std::string::npos) return file;
  const uint64_t limit = hits(Fault::kWrite, name) ? count_ : UINT64_MAX;
  return std::make_unique<FaultyTargetFile>(std::move(file), limit, faults_);
}

LinkResult FaultyHost::link(Directory& directory, const std::string& from, const std::string& to) {
  // kNoLinks is checked before kLink, so with both set the link is reported unsupported.
  if (hits(Fault::kNoLinks, from)) return LinkResult::kUnsupported;
  if (hits(Fault::kLink, from)) return LinkResult::kFailed;
  return HostWrapper::link(directory, from, to);
}

bool FaultyHost::rename_fails(const std::string& from) {
  if (from.find(victim_) == std::string::npos) return false;
  // Counts only the victim's renames, over the whole life of this host.
  ++renames_;
  return (renames_ == 1 && faults_.count(Fault::kFirstRename) != 0) ||
         (renames_ == 2 && faults_.count(Fault::kSecondRename) != 0) ||
         (renames_ == 3 && faults_.count(Fault::kUndoRename) != 0);
}

bool FaultyHost::rename_no_replace(Directory& directory, const std::string& from,
                                   const std::string& to) {
  // A failed rename never reaches the wrapped host.
  return !rename_fails(from) && HostWrapper::rename_no_replace(directory, from, to);
}

// With hard links, the rename that replaces the source's name is the swap's second step.
Host::Replaced FaultyHost::rename_replace(Directory& directory, const std::string& from,
                                          const FileIdentity& from_is, const std::string& to,
                                          const FileIdentity& to_is) {
  // Unlike the counted renames, this fails every replacing rename of the victim.
  if (hits(Fault::kSecondRename, from)) return Replaced::kFailed;
  return HostWrapper::rename_replace(directory, from, from_is, to, to_is);
}

bool FaultyHost::remove_file(Directory& directory, const std::string& name,
                             const FileIdentity& holding) {
  if (hits(Fault::kDelete, name)) return false;
  return HostWrapper::remove_file(directory, name, holding);
}

void FaultyHost::find_files(Directory& directory, const std::string& name_pattern,
                            NameList* names) {
  // Applies to every directory, victim or not, and leaves `names` untouched.
  if (faults_.count(Fault::kFindFiles) != 0) return;
  HostWrapper::find_files(directory, name_pattern, names);
}

Host::FileSystemSync FaultyHost::sync_file_system(Directory& directory) {
  // Applies to every directory, not just the victim's.
  if (faults_.count(Fault::kSync) != 0) return FileSystemSync::kFailed;
  return HostWrapper::sync_file_system(directory);
}

int FaultyHost::pending_signal() {
  // With count 3 the first two polls go to the wrapped host, and the third and every later poll
  // return SIGTERM; with count 0 the first poll already does.
  if (faults_.count(Fault::kSignal) != 0 && ++signal_polls_ >= count_) return SIGTERM;
  return HostWrapper::pending_signal();
}

}  // namespace vorma::test
