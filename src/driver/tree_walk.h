// SPDX-License-Identifier: Apache-2.0
// The walk of a tree of directories for --recursive: every directory beneath a root, depth
// first, names in the host's order within each, each entered relative to its parent and only
// if it is still the directory listed, and never more than a few of them open at once.
#ifndef VORMA_DRIVER_TREE_WALK_H_
#define VORMA_DRIVER_TREE_WALK_H_

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "host/host.h"

namespace vorma {

// What the walk does with the directories it meets.
struct TreeVisitor {
  // A directory entered: its files are worked on now.
  std::function<void(Directory&)> enter;
  // A directory the walk is done with, for the caller to close (at once, or once what waits on
  // it is done).
  std::function<void(std::unique_ptr<Directory>)> leave;
  // `name` of `parent` could not be entered: unreadable, or no longer the directory listed.
  std::function<void(const Directory& parent, const std::string& name)> cannot_enter;
};

// At most this many directories of a walk are held open, however deep the tree.
inline constexpr size_t kOpenWalkDirectories = 32;

// Calls `visitor.enter` for every directory beneath `root` (not `root` itself), depth first.
// Each subdirectory is opened relative to its parent (Host::open_subdirectory) and only if it
// is still the directory the listing saw: one swapped for a link, or for another directory, at
// any moment is not entered, and nothing outside the tree is touched. With `one_file_system`, a
// directory on another file system than `root` is not entered. One closed to keep within
// kOpenWalkDirectories is opened again from its nearest open ancestor, each step checked, when
// the walk comes back to it. Stops when a signal asks the tool to stop.
void walk_tree(Host& host, Directory& root, bool one_file_system, const TreeVisitor& visitor);

}  // namespace vorma

#endif  // VORMA_DRIVER_TREE_WALK_H_
