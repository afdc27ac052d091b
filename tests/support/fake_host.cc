#include "support/fake_host.h"

#include <algorithm>
#include <cstring>

#include "host/wildcard.h"

namespace vorma::test {
namespace {

class FakeTargetFile : public TargetFile {
 public:
  FakeTargetFile(FakeHost* host, std::string path) : host_(host), path_(std::move(path)) {}

  bool append(const void* data, size_t count) override {
    if (host_->unwritable.count(path_) != 0) return false;
    file().bytes.append(static_cast<const char*>(data), count);
    return true;
  }
  bool keep_attributes(const FileStatus& status,
                       const std::vector<ExtendedAttribute>& /*extended*/) override {
    log("attributes");
    file().permissions = status.permissions;
    return true;
  }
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
  FakeHost::File& file() { return host_->files.at(path_); }
  void log(const std::string& operation) { host_->operations.push_back(operation + " " + path_); }
  FakeHost* host_;
  std::string path_;
};

}  // namespace

int64_t MemorySourceFile::read_at(uint64_t offset, void* buffer, size_t count) {
  if (offset >= bytes_.size()) return 0;
  const size_t got = std::min<uint64_t>(count, bytes_.size() - offset);
  std::memcpy(buffer, bytes_.data() + offset, got);
  return static_cast<int64_t>(got);
}

FileStatus FakeHost::status_of(File& file) {
  if (file.inode == 0) file.inode = next_inode_++;
  FileStatus status;
  status.inode = file.inode;
  status.size = file.bytes.size();
  status.permissions = file.permissions;
  return status;
}

std::unique_ptr<SourceFile> FakeHost::open_source(const std::string& path) {
  operations.push_back("open " + path);
  const auto found = files.find(path);
  if (found == files.end()) return nullptr;
  return std::make_unique<MemorySourceFile>(found->second.bytes, status_of(found->second));
}

bool FakeHost::status_of(const std::string& path, FileStatus* status) {
  operations.push_back("status " + path);
  const auto found = files.find(path);
  if (found == files.end()) return false;
  *status = status_of(found->second);
  return true;
}

std::unique_ptr<TargetFile> FakeHost::create_exclusive(const std::string& path) {
  operations.push_back("create " + path);
  if (exists(path)) return nullptr;
  files[path] = File{"", 0600};
  return std::make_unique<FakeTargetFile>(this, path);
}

bool FakeHost::exists(const std::string& path) {
  return files.count(path) != 0 || others.count(path) != 0;
}

LinkResult FakeHost::link(const std::string& from, const std::string& to) {
  operations.push_back("link " + from + " " + to);
  if (!hard_links) return LinkResult::kUnsupported;
  const auto found = files.find(from);
  if (found == files.end() || exists(to)) return LinkResult::kFailed;
  status_of(found->second);  // both names share its number
  files[to] = found->second;
  return LinkResult::kLinked;
}

bool FakeHost::rename_no_replace(const std::string& from, const std::string& to) {
  operations.push_back("rename " + from + " " + to);
  return !exists(to) && move(from, to);
}

bool FakeHost::rename_replace(const std::string& from, const std::string& to) {
  operations.push_back("replace " + from + " " + to);
  return move(from, to);
}

bool FakeHost::move(const std::string& from, const std::string& to) {
  const auto found = files.find(from);
  if (found == files.end() || others.count(to) != 0) return false;
  File file = std::move(found->second);
  files.erase(found);
  files[to] = std::move(file);
  return true;
}

bool FakeHost::remove_file(const std::string& path) {
  operations.push_back("remove " + path);
  return files.erase(path) != 0;
}

bool FakeHost::sync_directory(const std::string& directory_prefix) {
  operations.push_back("sync directory " + directory_prefix);
  return true;
}

void FakeHost::find_files(const std::string& directory_prefix, const std::string& name_pattern,
                          std::vector<std::string>* names) {
  for (const auto& [path, file] : files) {
    if (path.compare(0, directory_prefix.size(), directory_prefix) != 0) continue;
    const std::string name = path.substr(directory_prefix.size());
    if (name.find_first_of("/\\") != std::string::npos || name[0] == '.') continue;
    if (wildcard_match(name_pattern, name)) names->push_back(name);
  }
}

}  // namespace vorma::test
