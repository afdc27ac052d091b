// SPDX-License-Identifier: Apache-2.0
#include "host/host.h"

#include <string>
#include <vector>

namespace vorma {

// Access and creation times, permission bits, owner and group are not compared; a change to mode
// or owner is caught through changed_ns instead.
bool same_file_unchanged(const FileStatus& then, const FileStatus& now) {
  return then.device == now.device && then.inode == now.inode && then.size == now.size &&
         then.modified_ns == now.modified_ns && then.changed_ns == now.changed_ns;
}

std::string Directory::prefix() const { return path_of({}); }

// Walks up from this directory, collecting parts leaf first and summing their sizes for one
// reserve, then joins them root first: parts "calls/", "day/" and the name "a.wav" give
// "calls/day/a.wav".
std::string Directory::path_of(std::string_view name) const {
  std::vector<const std::string*> parts;
  size_t size = name.size();
  for (const Path* path = path_.get(); path != nullptr; path = path->parent.get()) {
    parts.push_back(&path->part);
    size += path->part.size();
  }
  std::string whole;
  whole.reserve(size);
  for (auto part = parts.rbegin(); part != parts.rend(); ++part) whole += **part;
  whole += name;
  return whole;
}

}  // namespace vorma
