// A Host that forwards every call to another one. Derive from it to change a few operations
// (to inject faults, count calls or capture the console) and keep the rest as they are.
#ifndef VORMA_HOST_HOST_WRAPPER_H_
#define VORMA_HOST_HOST_WRAPPER_H_

#include "host/host.h"

namespace vorma {

class HostWrapper : public Host {
 public:
  explicit HostWrapper(Host* target) : target_(target) {}

  Host* target() const { return target_; }

  std::unique_ptr<SourceFile> open_source(const std::string& path) override {
    return target_->open_source(path);
  }
  bool status_of(const std::string& path, FileStatus* status) override {
    return target_->status_of(path, status);
  }
  std::unique_ptr<TargetFile> create_exclusive(const std::string& path) override {
    return target_->create_exclusive(path);
  }
  bool exists(const std::string& path) override { return target_->exists(path); }
  LinkResult link(const std::string& from, const std::string& to) override {
    return target_->link(from, to);
  }
  bool rename_no_replace(const std::string& from, const std::string& to) override {
    return target_->rename_no_replace(from, to);
  }
  bool rename_replace(const std::string& from, const std::string& to) override {
    return target_->rename_replace(from, to);
  }
  bool remove_file(const std::string& path) override { return target_->remove_file(path); }
  bool sync_directory(const std::string& directory_prefix) override {
    return target_->sync_directory(directory_prefix);
  }
  void find_files(const std::string& directory_prefix, const std::string& name_pattern,
                  std::vector<std::string>* names) override {
    target_->find_files(directory_prefix, name_pattern, names);
  }
  void print(std::string_view text) override { target_->print(text); }
  std::string shown_name(std::string_view name) override { return target_->shown_name(name); }
  void flush_console() override { target_->flush_console(); }
  int pending_signal() override { return target_->pending_signal(); }

 private:
  Host* target_;
};

}  // namespace vorma

#endif  // VORMA_HOST_HOST_WRAPPER_H_
