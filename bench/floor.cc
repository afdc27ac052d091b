// SPDX-License-Identifier: Apache-2.0
// The I/O floors the converter is measured against: for each file named, read it front to back
// in 64 KiB blocks and write twice as many bytes to a new file beside it (name + ".floor"), in
// 128 KiB blocks, with no work in between. Nothing is expanded or checked.
//
//   vorma_floor page FILE...      only that: the page cache's floor
//   vorma_floor durable FILE...   each new file synced (fdatasync) and renamed over its source,
//                                 one at a time, and the directory synced once at the end
//   vorma_floor group FILE...     the same, with the syncs of up to 128 files issued together
//                                 (writeback started on all, then each waited for) before their
//                                 renames
//   vorma_floor syncfs FILE...    windows of up to 128 files: writeback started on each, one
//                                 syncfs for the window (one journal commit, one cache flush),
//                                 then the renames
//   vorma_floor tree FILE...      the least durable work of a run over a tree that keeps its
//                                 originals: windows of up to 512 files, writeback started on
//                                 each, one syncfs, then for each file a second name for the
//                                 source (name + ".floor-backup") and the rename; at the end one
//                                 sync of each directory named
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr size_t kGroupFiles = 128;
constexpr size_t kTreeWindowFiles = 512;

std::array<char, size_t{64} * 1024> in;
std::array<char, size_t{128} * 1024> out;

struct Written {
  std::string source;
  std::string target;
  int fd;
};

bool fail(const std::string& what) {
  std::perror(what.c_str());
  return false;
}

// Writes the floor's output for `source`, leaving the new file open in *written.
bool write_one(const char* source, Written* written) {
  const int in_fd = ::open(source, O_RDONLY | O_CLOEXEC);
  written->source = source;
  written->target = written->source + ".floor";
  written->fd = ::open(written->target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (in_fd < 0 || written->fd < 0) return fail(source);
  ssize_t got = 0;
  while ((got = ::read(in_fd, in.data(), in.size())) > 0) {
    if (::write(written->fd, out.data(), 2 * static_cast<size_t>(got)) != 2 * got)
      return fail(written->target);
  }
  ::close(in_fd);
  return true;
}

// Syncs the written files (all at once: writeback started on each, then each waited for, or the
// whole file system synced once) and renames each over its source, after giving the source a
// second name if `backup`.
bool commit(std::vector<Written>* group, bool whole_file_system, bool backup) {
#ifdef __linux__
  for (const Written& w : *group) (void)::sync_file_range(w.fd, 0, 0, SYNC_FILE_RANGE_WRITE);
  if (whole_file_system && !group->empty() && ::syncfs(group->front().fd) != 0) {
    return fail("syncfs");
  }
#endif
  for (const Written& w : *group) {
    if ((!whole_file_system && ::fdatasync(w.fd) != 0) || ::close(w.fd) != 0) {
      return fail(w.target);
    }
    if (backup && ::link(w.source.c_str(), (w.source + ".floor-backup").c_str()) != 0) {
      return fail(w.source);
    }
    if (::rename(w.target.c_str(), w.source.c_str()) != 0) return fail(w.target);
  }
  group->clear();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Real bytes: an untouched static buffer would be the kernel's shared zero page, which no
  // program that computes its output writes from.
  out.fill('\x5A');
  const std::string mode = argc > 1 ? argv[1] : "";
  const bool tree = mode == "tree";
  const size_t group_files = tree                                  ? kTreeWindowFiles
                             : mode == "group" || mode == "syncfs" ? kGroupFiles
                                                                   : 1;
  const bool whole_file_system = mode == "syncfs" || tree;
  if (mode != "page" && mode != "durable" && mode != "group" && mode != "syncfs" && !tree) {
    (void)std::fprintf(stderr, "usage: vorma_floor page|durable|group|syncfs|tree FILE...\n");
    return 2;
  }
  std::vector<Written> group;
  std::set<std::string> directories;
  if (!tree) directories.insert(".");
  for (int i = 2; i < argc; ++i) {
    group.emplace_back();
    if (!write_one(argv[i], &group.back())) return 1;
    if (tree) {
      const std::string path = argv[i];
      const size_t slash = path.rfind('/');
      directories.insert(slash == std::string::npos ? "." : path.substr(0, slash));
    }
    if (mode == "page") {
      if (::close(group.back().fd) != 0) return 1;
      group.clear();
    } else if (group.size() == group_files && !commit(&group, whole_file_system, tree)) {
      return 1;
    }
  }
  if (mode == "page") return 0;
  if (!commit(&group, whole_file_system, tree)) return 1;
  for (const std::string& name : directories) {
    const int directory = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0 || ::fsync(directory) != 0 || ::close(directory) != 0) return fail(name);
  }
  return 0;
}
