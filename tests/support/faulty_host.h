// SPDX-License-Identifier: Apache-2.0
// A host wrapper that makes one kind of operation fail, the way storage engines test their
// recovery: wrap the real host, fail one step of one file's conversion, check what is left.
#ifndef VORMA_TESTS_SUPPORT_FAULTY_HOST_H_
#define VORMA_TESTS_SUPPORT_FAULTY_HOST_H_

#include <cstdint>
#include <set>
#include <string>

#include "host/host_wrapper.h"

namespace vorma::test {

enum class Fault {
  kOpenSource,       // the source cannot be opened
  kRead,             // the source read number `count` (from 0) fails
  kShrink,           // the source ends at `count` bytes: reads past them come back short
  kCreateTemporary,  // the temporary file cannot be created
  kWrite,            // writing fails once `count` bytes of the temporary file are written
  kKeepAttributes,   // the temporary file cannot be given the source's rights and times
  kSync,             // the temporary file cannot be synced
  kClose,            // closing the temporary file fails
  kStatus,           // the source's status cannot be told before the swap
  kLink,             // the source cannot be linked to the backup name
  kNoLinks,          // the file system has no hard links: the swap is done by two renames
  kFirstRename,      // with kNoLinks: the source cannot be renamed to the backup name
  kSecondRename,     // the temporary file cannot be renamed to the source's name
  kUndoRename,       // with kNoLinks, after kSecondRename: the backup cannot be renamed back
  kDelete,           // the temporary file, or the backup's extra name, cannot be deleted
  kFindFiles,        // the directory cannot be searched
  kSignal,           // SIGTERM arrives when the tool looks for signals the `count`th time
};

class FaultyHost : public HostWrapper {
 public:
  // Faults hit only the names that contain `victim`; everything else works.
  FaultyHost(Host* target, std::set<Fault> faults, std::string victim, uint64_t count = 0)
      : HostWrapper(target),
        faults_(std::move(faults)),
        victim_(std::move(victim)),
        count_(count) {}

  // Everything printed, instead of the real console.
  std::string console;

  std::unique_ptr<SourceFile> open_source(Directory& directory, const std::string& name) override;
  bool status_of(Directory& directory, const std::string& name, FileStatus* status) override;
  std::unique_ptr<TargetFile> create_exclusive(Directory& directory,
                                               const std::string& name) override;
  LinkResult link(Directory& directory, const std::string& from, const std::string& to) override;
  bool rename_no_replace(Directory& directory, const std::string& from,
                         const std::string& to) override;
  Replaced rename_replace(Directory& directory, const std::string& from,
                          const FileIdentity& from_is, const std::string& to,
                          const FileIdentity& to_is) override;
  bool remove_file(Directory& directory, const std::string& name,
                   const FileIdentity& holding) override;
  void find_files(Directory& directory, const std::string& name_pattern, NameList* names) override;
  // With kSync, a file system's sync reports an error too, so that each file is synced alone.
  FileSystemSync sync_file_system(Directory& directory) override;
  void print(std::string_view text) override { console += text; }
  std::string shown_name(std::string_view name) override { return std::string(name); }
  void flush_console() override {}
  int pending_signal() override;

 private:
  bool hits(Fault fault, const std::string& name) const {
    return faults_.count(fault) != 0 && name.find(victim_) != std::string::npos;
  }
  // Counts the victim's no-replace renames: true if this one is to fail.
  bool rename_fails(const std::string& from);

  std::set<Fault> faults_;
  std::string victim_;
  uint64_t count_;
  int renames_ = 0;
  uint64_t signal_polls_ = 0;
};

}  // namespace vorma::test

#endif  // VORMA_TESTS_SUPPORT_FAULTY_HOST_H_
