// SPDX-License-Identifier: Apache-2.0
// An in-memory host: files are byte strings keyed by path, the console is a string, and every
// call that opens, creates, finishes, renames, removes or syncs a file is logged. Tests set up
// files, run the conversion or the batch loop over it, and compare what is left and what was
// done in what order.
#ifndef VORMA_TESTS_SUPPORT_FAKE_HOST_H_
#define VORMA_TESTS_SUPPORT_FAKE_HOST_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "host/console.h"
#include "host/host.h"

namespace vorma::test {

class FakeHost : public Host {
 public:
  struct File {
    std::string bytes;
    uint32_t permissions = 0644;
    // The identity status_of reports; 0 until the host first hands the file out, when it gets
    // a number of its own. A hard link copies the file with its number.
    uint64_t inode = 0;
    uint64_t device = 0;
    int64_t modified_ns = 0;
    int64_t changed_ns = 0;
    uint32_t owner = 0;
    uint32_t group = 0;
  };

  // Every file, by its full path ("dir/name" or "name").
  std::map<std::string, File> files;
  // Paths that exist but are not ordinary files (directories, FIFOs); never offered or opened.
  std::set<std::string> others;
  // Everything printed.
  std::string console;
  // What sync_file_system() answers (logged as "sync file system dir/").
  FileSystemSync file_system_sync = FileSystemSync::kUnsupported;
  // What identifies_files_by_inode() answers.
  bool by_inode = true;
  // Paths claim() cannot take: the PCM files of another run still going.
  std::set<std::string> written;
  // What creates_unnamed() answers.
  bool unnamed = false;
  // What space_for() answers for a file of another owner than root, and for one of root's.
  uint64_t space = UINT64_MAX;
  uint64_t root_space = UINT64_MAX;
  // What refusal() answers for a path; kNone for any other.
  std::map<std::string, Refusal> refusals;
  // Every line printed to standard error.
  std::string errors;
  // What open_file_limit() answers.
  size_t file_limit = SIZE_MAX;
  // What pending_signal() answers.
  int signal_number = 0;
  // What link() answers when it does not make the link: kLinked to make hard links,
  // kUnsupported for a file system without them, kNotPermitted for one that refuses them.
  LinkResult links = LinkResult::kLinked;
  // New files that take no bytes, as on a full disk: every append to them fails.
  std::set<std::string> unwritable;
  // What was done, in order: "open m1.wav", "create m1.snd", "attributes m1.snd",
  // "start sync m1.snd", "sync m1.snd", "close m1.snd", "status m1.wav", "link m1.wav m1.voc",
  // "rename a b" (never replacing), "replace a b", "remove m1.snd", "sync directory calls/"; a
  // claim is logged as an open.
  std::vector<std::string> operations;

  // Any directory opens: its files are those whose paths start with its prefix.
  std::unique_ptr<Directory> open_directory(const std::string& directory_prefix) override {
    return std::make_unique<Directory>(directory_prefix);
  }
  void find_files(Directory& directory, const std::string& name_pattern, NameList* names) override;
  // The subdirectories are the first components of longer paths under the directory's prefix.
  void find_subdirectories(Directory& directory, NameList* names) override;
  std::unique_ptr<Directory> open_subdirectory(Directory& parent, const std::string& name,
                                               const FileIdentity& /*listed*/) override {
    return std::make_unique<Directory>(parent, name + "/");
  }
  bool is_ordinary_file(Directory& directory, const std::string& name) override {
    return !name.empty() && name[0] != '.' && files.count(directory.prefix() + name) != 0;
  }
  std::unique_ptr<SourceFile> open_source(Directory& directory, const std::string& name) override;
  bool status_of(Directory& directory, const std::string& name, FileStatus* status) override;
  std::unique_ptr<TargetFile> create_exclusive(Directory& directory,
                                               const std::string& name) override;
  bool creates_unnamed(Directory& /*directory*/) override { return unnamed; }
  std::unique_ptr<SourceFile> claim(Directory& directory, const std::string& name) override {
    if (written.count(directory.prefix() + name) != 0) return nullptr;
    return open_source(directory, name);
  }
  bool exists(Directory& directory, const std::string& name) override {
    return exists(directory.prefix() + name);
  }
  LinkResult link(Directory& directory, const std::string& from, const std::string& to) override;
  bool rename_no_replace(Directory& directory, const std::string& from,
                         const std::string& to) override;
  Replaced rename_replace(Directory& directory, const std::string& from,
                          const FileIdentity& from_is, const std::string& to,
                          const FileIdentity& to_is) override;
  bool remove_file(Directory& directory, const std::string& name,
                   const FileIdentity& holding) override;
  // The identity of the file under `path` (giving it a number if it has none yet); zeros if
  // there is none.
  FileIdentity identity(const std::string& path);
  bool identifies_files_by_inode(Directory& /*directory*/) override { return by_inode; }
  FileSystemSync sync_file_system(Directory& directory) override;
  bool syncs_file_system_at_once(Directory& /*directory*/) override {
    return file_system_sync != FileSystemSync::kUnsupported;
  }
  bool sync_directory(Directory& directory) override;
  uint64_t space_for(Directory& /*directory*/, uint32_t owner) override {
    return owner == 0 ? root_space : space;
  }
  Refusal refusal(Directory& directory, const std::string& name,
                  const FileStatus& /*status*/) override {
    const auto found = refusals.find(directory.prefix() + name);
    return found == refusals.end() ? Refusal::kNone : found->second;
  }
  uint32_t user() override { return 0; }
  size_t open_file_limit() override { return file_limit; }
  void print(std::string_view text) override { console += text; }
  void print_error(std::string_view line) override { errors += line; }
  std::string error_text() override { return "Injected error"; }
  bool progress_wanted(bool /*quiet*/) override { return false; }
  void draw_progress(std::string_view /*line*/) override {}
  // As this platform's host shows them: '\\' is a separator on Windows, doubled elsewhere.
  std::string shown_name(std::string_view name) override {
#ifdef _WIN32
    return escape_name(name, false);
#else
    return escape_name(name, true);
#endif
  }
  void flush_console() override {}
  int pending_signal() override { return signal_number; }

 private:
  bool exists(const std::string& path) const {
    return files.count(path) != 0 || others.count(path) != 0;
  }
  FileStatus status_of(File& file);
  // Renames `from` to `to`, replacing whatever file is there.
  bool move(const std::string& from, const std::string& to);
  uint64_t next_inode_ = 1;
};

// The names a list holds, in its order.
std::vector<std::string> names_in(const NameList& names);

// The current directory, for tests that hand a FakeHost files without a directory prefix.
Directory& here();

// A SourceFile over bytes held in memory.
class MemorySourceFile : public SourceFile {
 public:
  explicit MemorySourceFile(std::string bytes, const FileStatus& status = {})
      : bytes_(std::move(bytes)), status_(status) {
    status_.size = bytes_.size();
  }
  const FileStatus& status() const override { return status_; }
  int64_t read_at(uint64_t offset, void* buffer, size_t count) override;
  std::vector<ExtendedAttribute> extended_attributes() override { return {}; }

 private:
  std::string bytes_;
  FileStatus status_;
};

}  // namespace vorma::test

#endif  // VORMA_TESTS_SUPPORT_FAKE_HOST_H_
