// SPDX-License-Identifier: Apache-2.0
// The names of one directory's entries, held compactly: one buffer for all of them and an
// offset each, so that a directory of a million names costs their bytes and little more.
#ifndef VORMA_HOST_NAME_LIST_H_
#define VORMA_HOST_NAME_LIST_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vorma {

// Who a listed entry is: device and inode (on Windows, volume serial and file index), so that
// the entry opened later can be checked to be the one listed.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
};

class NameList {
 public:
  void add(std::string_view name, FileIdentity identity = {});
  size_t size() const { return starts_.size(); }
  bool empty() const { return starts_.empty(); }
  std::string_view operator[](size_t index) const;
  std::string name(size_t index) const { return std::string((*this)[index]); }
  const FileIdentity& identity(size_t index) const { return identities_[index]; }
  // Puts the names in byte order.
  void sort();
  // Lets go of the room kept for names yet to come: a list that is kept long (a walk keeps one
  // per level of a tree) takes no more than its names.
  void shrink_to_fit();

 private:
  std::string bytes_;  // every name, each followed by a NUL
  std::vector<uint32_t> starts_;
  std::vector<FileIdentity> identities_;
};

}  // namespace vorma

#endif  // VORMA_HOST_NAME_LIST_H_
