// SPDX-License-Identifier: Apache-2.0
#include "driver/tree_walk.h"

#include <utility>
#include <vector>

#include "host/name_list.h"

namespace vorma {
namespace {

// A directory of the walk: its subdirectories still to enter, and where it is, so that it can
// be opened again from its parent if it was closed to save descriptors.
struct Frame {
  std::unique_ptr<Directory> directory;  // null while closed; the root's is not the walk's
  Directory* root = nullptr;             // the root frame's directory
  std::string name;                      // in its parent
  FileIdentity identity;                 // as its parent listed it
  NameList subdirectories;
  size_t next = 0;
  Directory* open() const { return root != nullptr ? root : directory.get(); }
};

class Walk {
 public:
  Walk(Host& host, const TreeVisitor& visitor) : host_(host), visitor_(visitor) {}

  void run(Directory& root, bool one_file_system) {
    FileStatus root_status;
    const uint64_t device = host_.status_of(root, ".", &root_status) ? root_status.device : 0;
    stack_.resize(1);
    stack_.front().root = &root;
    host_.find_subdirectories(root, &stack_.front().subdirectories);
    while (!stack_.empty() && host_.pending_signal() == 0) {
      Frame& top = stack_.back();
      if (top.next == top.subdirectories.size()) {
        leave(&top);
        stack_.pop_back();
        continue;
      }
      const size_t i = top.next++;
      const FileIdentity& listed = top.subdirectories.identity(i);
      if (one_file_system && device != 0 && listed.device != device) continue;
      Directory* parent = reopened();
      if (parent == nullptr) continue;  // the way back changed: reported, the rest skipped
      Frame frame;
      frame.name = top.subdirectories.name(i);
      frame.identity = listed;
      frame.directory = host_.open_subdirectory(*parent, frame.name, listed);
      if (frame.directory == nullptr) {
        visitor_.cannot_enter(*parent, frame.name);
        continue;
      }
      visitor_.enter(*frame.directory);
      host_.find_subdirectories(*frame.directory, &frame.subdirectories);
      stack_.push_back(std::move(frame));
      keep_within_budget();
    }
    for (auto frame = stack_.rbegin(); frame != stack_.rend(); ++frame) leave(&*frame);
  }

 private:
  // The directory of the top frame, opened again (from its nearest open ancestor, each step
  // checked) if it was closed; null, with the frames whose way changed skipped, if it cannot.
  Directory* reopened() {
    size_t open = stack_.size() - 1;
    while (stack_[open].open() == nullptr) --open;  // the root frame is always open
    for (size_t j = open + 1; j < stack_.size(); ++j) {
      Frame& frame = stack_[j];
      Directory& parent = *stack_[j - 1].open();
      frame.directory = host_.open_subdirectory(parent, frame.name, frame.identity);
      if (frame.directory == nullptr) {
        visitor_.cannot_enter(parent, frame.name);
        for (size_t k = j; k < stack_.size(); ++k) stack_[k].next = stack_[k].subdirectories.size();
        return nullptr;
      }
    }
    keep_within_budget();
    return stack_.back().open();
  }

  // Closes the oldest open directories of the walk beyond kOpenWalkDirectories; the root and
  // the newest stay.
  void keep_within_budget() {
    size_t open = 0;
    for (auto frame = stack_.rbegin(); frame != stack_.rend(); ++frame) {
      if (frame->directory == nullptr) continue;
      if (++open > kOpenWalkDirectories) leave(&*frame);
    }
  }

  void leave(Frame* frame) {
    if (frame->directory != nullptr) visitor_.leave(std::move(frame->directory));
  }

  Host& host_;
  const TreeVisitor& visitor_;
  std::vector<Frame> stack_;
};

}  // namespace

void walk_tree(Host& host, Directory& root, bool one_file_system, const TreeVisitor& visitor) {
  Walk(host, visitor).run(root, one_file_system);
}

}  // namespace vorma
