// SPDX-License-Identifier: Apache-2.0
// A Host that forwards every call to another one. Derive from it to change a few operations
// (to inject faults, count calls or capture the console) and keep the rest as they are.
#ifndef VORMA_HOST_HOST_WRAPPER_H_
#define VORMA_HOST_HOST_WRAPPER_H_

#include "host/host.h"

namespace vorma {

// Holds no state of its own besides the target, so a derived class that overrides one call and
// forwards the rest keeps every other operation exactly as the wrapped host does it.
class HostWrapper : public Host {
 public:
  // The wrapper does not own `target` and never deletes it; it must be non-null and outlive the
  // wrapper, since every call dereferences it.
  explicit HostWrapper(Host* target) : target_(target) {}

  // Lets a derived class reach the wrapped host from the calls it overrides, for instance to fail
  // some and pass others through.
  Host* target() const { return target_; }

  // Directories opened here are the target's own objects, and every later call hands them back to
  // it unchanged.
  std::unique_ptr<Directory> open_directory(const std::string& directory_prefix) override {
    return target_->open_directory(directory_prefix);
  }
  void find_files(Directory& directory, const std::string& name_pattern, NameList* names) override {
    target_->find_files(directory, name_pattern, names);
  }
  void find_subdirectories(Directory& directory, NameList* names) override {
    target_->find_subdirectories(directory, names);
  }
  std::unique_ptr<Directory> open_subdirectory(Directory& parent, const std::string& name,
                                               const FileIdentity& listed) override {
    return target_->open_subdirectory(parent, name, listed);
  }
  bool is_ordinary_file(Directory& directory, const std::string& name) override {
    return target_->is_ordinary_file(directory, name);
  }
  std::unique_ptr<SourceFile> open_source(Directory& directory, const std::string& name) override {
    return target_->open_source(directory, name);
  }
  bool status_of(Directory& directory, const std::string& name, FileStatus* status) override {
    return target_->status_of(directory, name, status);
  }
  // Returns the target's TargetFile unchanged, so a fault in append, sync or close needs a derived
  // class to wrap the returned object as well.
  std::unique_ptr<TargetFile> create_exclusive(Directory& directory,
                                               const std::string& name) override {
    return target_->create_exclusive(directory, name);
  }
  bool creates_unnamed(Directory& directory) override {
    return target_->creates_unnamed(directory);
  }
  std::unique_ptr<SourceFile> claim(Directory& directory, const std::string& name) override {
    return target_->claim(directory, name);
  }
  bool exists(Directory& directory, const std::string& name) override {
    return target_->exists(directory, name);
  }
  LinkResult link(Directory& directory, const std::string& from, const std::string& to) override {
    return target_->link(directory, from, to);
  }
  bool rename_no_replace(Directory& directory, const std::string& from,
                         const std::string& to) override {
    return target_->rename_no_replace(directory, from, to);
  }
  Replaced rename_replace(Directory& directory, const std::string& from,
                          const FileIdentity& from_is, const std::string& to,
                          const FileIdentity& to_is) override {
    return target_->rename_replace(directory, from, from_is, to, to_is);
  }
  bool remove_file(Directory& directory, const std::string& name,
                   const FileIdentity& holding) override {
    return target_->remove_file(directory, name, holding);
  }
  bool identifies_files_by_inode(Directory& directory) override {
    return target_->identifies_files_by_inode(directory);
  }
  // Forwarding keeps the target's answer, so kUnsupported from it still leads the caller to sync
  // each file on its own.
  FileSystemSync sync_file_system(Directory& directory) override {
    return target_->sync_file_system(directory);
  }
  bool syncs_file_system_at_once(Directory& directory) override {
    return target_->syncs_file_system_at_once(directory);
  }
  bool sync_directory(Directory& directory) override { return target_->sync_directory(directory); }
  uint64_t space_for(Directory& directory, uint32_t owner) override {
    return target_->space_for(directory, owner);
  }
  Refusal refusal(Directory& directory, const std::string& name,
                  const FileStatus& status) override {
    return target_->refusal(directory, name, status);
  }
  uint32_t user() override { return target_->user(); }
  size_t open_file_limit() override { return target_->open_file_limit(); }
  void print(std::string_view text) override { target_->print(text); }
  void print_error(std::string_view line) override { target_->print_error(line); }
  // After an override fails a call without asking the target, this still reports the target's last
  // failure, not the one the override made up.
  std::string error_text() override { return target_->error_text(); }
  bool progress_wanted(bool quiet) override { return target_->progress_wanted(quiet); }
  void draw_progress(std::string_view line) override { target_->draw_progress(line); }
  std::string shown_name(std::string_view name) override { return target_->shown_name(name); }
  void flush_console() override { target_->flush_console(); }
  // Host gives converting an empty default; forwarding it keeps a wrapped host's progress
  // reporting, which a wrapper without this override would swallow.
  void converting(uint64_t bytes_done) override { target_->converting(bytes_done); }
  // Forwarded too, so a stop request the target received still stops work run through the wrapper.
  int pending_signal() override { return target_->pending_signal(); }

 private:
  // Set once at construction and never changed.
  Host* target_;
};

}  // namespace vorma

#endif  // VORMA_HOST_HOST_WRAPPER_H_
