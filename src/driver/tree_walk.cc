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
  size_t listed = 0;                     // its place in its parent's subdirectories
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
      frame.listed = i;
      const std::string name = top.subdirectories.name(i);
      frame.directory = host_.open_subdirectory(*parent, name, listed);
      if (frame.directory == nullptr) {
        visitor_.cannot_enter(*parent, name);
        continue;
      }
      visitor_.enter(*frame.directory);
      host_.find_subdirectories(*frame.directory, &frame.subdirectories);
      frame.subdirectories.shrink_to_fit();
      stack_.push_back(std::move(frame));
      keep_within_budget();
    }
    for (auto frame = stack_.rbegin(); frame != stack_.rend(); ++frame) leave(&*frame);
  }

 private:
  // The directory of the top frame, opened again (from its nearest open ancestor, one level at
  // a time, each step checked) if it was closed; null, with the frames whose way changed
  // skipped, if it cannot. On the way down, each level is let go again as soon as its child is
  // open, unless it is among the newest kOpenWalkDirectories, which the walk comes back to
  // next: however deep the way, no more than those are open.
  Directory* reopened() {
    size_t open = stack_.size() - 1;
    while (stack_[open].open() == nullptr) --open;  // the root frame is always open
    const size_t kept_from =
        stack_.size() > kOpenWalkDirectories ? stack_.size() - kOpenWalkDirectories : 0;
    for (size_t j = open + 1; j < stack_.size(); ++j) {
      Frame& frame = stack_[j];
      const Frame& above = stack_[j - 1];
      Directory& parent = *above.open();
      const std::string name = above.subdirectories.name(frame.listed);
      if (host_.pending_signal() == 0) {
        frame.directory =
            host_.open_subdirectory(parent, name, above.subdirectories.identity(frame.listed));
      }
      if (frame.directory == nullptr) {
        if (host_.pending_signal() == 0) visitor_.cannot_enter(parent, name);
        for (size_t k = j; k < stack_.size(); ++k) stack_[k].next = stack_[k].subdirectories.size();
        return nullptr;
      }
      if (j - 1 < kept_from) leave(&stack_[j - 1]);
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
