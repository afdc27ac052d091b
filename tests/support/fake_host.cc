// SPDX-License-Identifier: Apache-2.0
#include "support/fake_host.h"

#include <algorithm>
#include <cstring>

#include "host/path.h"
#include "host/wildcard.h"

namespace vorma::test {
namespace {

// Implements the in-memory host: files live in FakeHost::files, keyed by directory prefix plus
// name. Each call that touches a file appends to operations before it acts, so tests see attempts
// as well as results. Targets from create_exclusive are FakeTargetFile objects that write straight
// into the host's map entry for their path. Inode numbers are handed out lazily by status_of and
// copied along with a hard link, which is what lets rename_replace and remove_file tell whether a
// name still holds the expected file.
class FakeTargetFile : public TargetFile {
 public:
  FakeTargetFile(FakeHost* host, std::string path) : host_(host), path_(std::move(path)) {}

  bool append(const void* data, size_t count) override {
    // The unwritable set is checked on every append, so a file listed there stays empty and each
    // write fails.
    if (host_->unwritable.count(path_) != 0) return false;
    file().bytes.append(static_cast<const char*>(data), count);
    return true;
  }
  // Copies only permissions, owner, group and modification time; extended attributes are ignored,
  // and changed_ns is left as it was.
  bool keep_attributes(const FileStatus& status,
                       const std::vector<ExtendedAttribute>& /*extended*/) override {
    log("attributes");
    file().permissions = status.permissions;
    file().owner = status.owner;
    file().group = status.group;
    file().modified_ns = status.modified_ns;
    return true;
  }
  // Looked up by path on every call, so it reflects whatever file is under that name now.
  FileIdentity identity() override { return host_->identity(path_); }
  void start_sync() override { log("start sync"); }
  bool sync() override {
    log("sync");
    return true;
  }
  bool close() override {
    log("close");
    return true;
  }

 private:
  // std::map::at throws std::out_of_range once the path is no longer in the map.
  FakeHost::File& file() { return host_->files.at(path_); }
  void log(const std::string& operation) { host_->operations.push_back(operation + " " + path_); }
  FakeHost* host_;
  std::string path_;
};

}  // namespace

std::vector<std::string> names_in(const NameList& names) {
  std::vector<std::string> all;
  for (size_t i = 0; i < names.size(); ++i) all.push_back(names.name(i));
  return all;
}

Directory& here() {
  // The empty prefix makes every path a bare name; one instance is shared by all tests.
  static Directory current("");
  return current;
}

int64_t MemorySourceFile::read_at(uint64_t offset, void* buffer, size_t count) {
  // An offset at or past the end reads as end of file (0), never as an error.
  if (offset >= bytes_.size()) return 0;
  // With 10 bytes, offset 8 and count 4, got is 2.
  const size_t got = std::min<uint64_t>(count, bytes_.size() - offset);
  std::memcpy(buffer, bytes_.data() + offset, got);
  return static_cast<int64_t>(got);
}

FileStatus FakeHost::status_of(File& file) {
  // Zero means unnumbered: the first call takes next_inode_ and advances it, so numbers are unique
  // within one host and stay fixed afterwards.
  if (file.inode == 0) file.inode = next_inode_++;
  FileStatus status;
  status.inode = file.inode;
  status.device = file.device;
  status.modified_ns = file.modified_ns;
  status.changed_ns = file.changed_ns;
  status.owner = file.owner;
  status.group = file.group;
  status.size = file.bytes.size();
  status.permissions = file.permissions;
  return status;
}

std::unique_ptr<SourceFile> FakeHost::open_source(Directory& directory, const std::string& name) {
  const std::string path = directory.prefix() + name;
  // Logged before the lookup, so a failed open still shows in operations.
  operations.push_back("open " + path);
  const auto found = files.find(path);
  if (found == files.end()) return nullptr;
  // The reader gets its own copy of the bytes, so later changes to the file do not reach it.
  return std::make_unique<MemorySourceFile>(found->second.bytes, status_of(found->second));
}

bool FakeHost::status_of(Directory& directory, const std::string& name, FileStatus* status) {
  const std::string path = directory.prefix() + name;
  operations.push_back("status " + path);
  const auto found = files.find(path);
  if (found == files.end()) return false;
  *status = status_of(found->second);
  return true;
}

std::unique_ptr<TargetFile> FakeHost::create_exclusive(Directory& directory,
                                                       const std::string& name) {
  const std::string path = directory.prefix() + name;
  operations.push_back("create " + path);
  // exists() also checks others, so a directory or FIFO under the name blocks creation as a file
  // does.
  if (exists(path)) return nullptr;
  // A new file starts empty with mode 0600 and inode 0 until it is first asked for.
  files[path] = File{"", 0600};
  return std::make_unique<FakeTargetFile>(this, path);
}

LinkResult FakeHost::link(Directory& directory, const std::string& from, const std::string& to) {
  const std::string from_path = directory.prefix() + from;
  const std::string to_path = directory.prefix() + to;
  operations.push_back("link " + from_path + " " + to_path);
  // Any setting other than kLinked is returned after logging, and no link is made.
  if (links != LinkResult::kLinked) return links;
  const auto found = files.find(from_path);
  if (found == files.end() || exists(to_path)) return LinkResult::kFailed;
  // Numbering the source first lets the copy carry the same inode, so both names report the same
  // identity.
  status_of(found->second);  // both names share its number
  // The two names then hold separate copies of the bytes.
  files[to_path] = found->second;
  return LinkResult::kLinked;
}

bool FakeHost::rename_no_replace(Directory& directory, const std::string& from,
                                 const std::string& to) {
  const std::string to_path = directory.prefix() + to;
  operations.push_back("rename " + directory.prefix() + from + " " + to_path);
  // The target is checked against files and others first, because move() would replace an existing
  // file.
  return !exists(to_path) && move(directory.prefix() + from, to_path);
}

Host::Replaced FakeHost::rename_replace(Directory& directory, const std::string& from,
                                        const FileIdentity& from_is, const std::string& to,
                                        const FileIdentity& to_is) {
  const std::string from_path = directory.prefix() + from;
  const std::string to_path = directory.prefix() + to;
  operations.push_back("replace " + from_path + " " + to_path);
  // If either name no longer holds the identity the caller expects, nothing moves and kChanged is
  // returned.
  if (!(identity(from_path) == from_is) || !(identity(to_path) == to_is)) {
    return Replaced::kChanged;
  }
  return move(from_path, to_path) ? Replaced::kYes : Replaced::kFailed;
}

FileIdentity FakeHost::identity(const std::string& path) {
  const auto found = files.find(path);
  return found == files.end() ? FileIdentity{} : identity_of(status_of(found->second));
}

bool FakeHost::move(const std::string& from, const std::string& to) {
  const auto found = files.find(from);
  // Refuses a destination listed in others, but replaces an ordinary file there.
  if (found == files.end() || others.count(to) != 0) return false;
  // The file is moved out before erase, because erase invalidates `found`.
  File file = std::move(found->second);
  files.erase(found);
  files[to] = std::move(file);
  return true;
}

bool FakeHost::remove_file(Directory& directory, const std::string& name,
                           const FileIdentity& holding) {
  const std::string path = directory.prefix() + name;
  operations.push_back("remove " + path);
  // Short-circuits: a file whose identity differs from `holding` is left in place and false is
  // returned.
  return identity(path) == holding && files.erase(path) != 0;
}

Host::FileSystemSync FakeHost::sync_file_system(Directory& directory) {
  operations.push_back("sync file system " + directory.prefix());
  // Only reports the configured answer; nothing is synced.
  return file_system_sync;
}

bool FakeHost::sync_directory(Directory& directory) {
  operations.push_back("sync directory " + directory.prefix());
  return true;
}

void FakeHost::find_subdirectories(Directory& directory, NameList* names) {
  const std::string prefix = directory.prefix();
  std::string last;
  // The map iterates in sorted order, so all paths under one subdirectory are adjacent. Comparing
  // with `last` drops repeats: "calls/a.wav" and "calls/b.wav" add "calls" once.
  for (const auto& [path, file] : files) {
    if (path.compare(0, prefix.size(), prefix) != 0) continue;
    const size_t slash = path.find('/', prefix.size());
    // With no further slash the path is a file directly in this directory, not in a subdirectory.
    if (slash == std::string::npos) continue;
    const std::string name = path.substr(prefix.size(), slash - prefix.size());
    // Names starting with '.' are skipped, as hidden ones.
    if (name.empty() || name[0] == '.' || name == last) continue;
    names->add(name);
    last = name;
  }
}

void FakeHost::find_files(Directory& directory, const std::string& name_pattern, NameList* names) {
  const std::string prefix = directory.prefix();
  for (const auto& [path, file] : files) {
    if (path.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string name = path.substr(prefix.size());
    // Skips names that lie in a deeper directory and names starting with '.'.
    if (name.find_first_of(kPathSeparators) != std::string::npos || name[0] == '.') continue;
    if (wildcard_match(name_pattern, name)) names->add(name);
  }
}

}  // namespace vorma::test
