// SPDX-License-Identifier: Apache-2.0
// Group commit: files converted one after another, whose PCM files reach stable storage
// together, and whose " OK." is shown once their swaps are durable too.
//
// Syncing each PCM file before its swap costs a journal commit per file. Here the PCM files of
// a window of small files are written first, their syncs all started, and only then is each
// waited for, checked and swapped in turn: a journaling file system commits once for the
// window. What the console shows and what is left on disk are exactly what converting the
// files one at a time gives: a file's text is held until the files before it are swapped, and
// a file whose work could meet a pending file's (a name either uses, the same file under
// another name) or that is large enough for its dots to matter waits until the window is done.
//
// A window's text is shown only once its swaps are durable: after the next window's sync of the
// whole file system, which commits them too, or after a sync of each directory with a swap
// (settle). So " OK." means the file is converted, its name included, whatever stops the
// machine after that line.
#ifndef VORMA_DRIVER_GROUP_COMMIT_H_
#define VORMA_DRIVER_GROUP_COMMIT_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "convert/convert_file.h"
#include "convert/file_names.h"
#include "driver/outcomes.h"
#include "host/host.h"

namespace vorma {

class GroupCommit {
 public:
  // At most this many files wait in a window whose files are synced one by one, and this many
  // source bytes; a file larger than that forms a window of its own, so that its dots show as
  // it converts.
  static constexpr size_t kMaxFiles = 128;
  static constexpr uint64_t kMaxBytes = uint64_t{4} << 20;
  // Where the file system is synced whole at once (Host::sync_file_system), each window costs
  // one journal commit and one cache flush whatever it holds: it may hold more.
  static constexpr size_t kMaxFilesAtOnce = 512;
  static constexpr uint64_t kMaxBytesAtOnce = uint64_t{16} << 20;
  // Each waiting file holds its PCM file open: under a low limit (Host::open_file_limit) a
  // window holds fewer, leaving kReservedFiles for the rest: the standard streams, a source and
  // a listing, and the directories a run keeps open.
  static constexpr size_t kReservedFiles = 80;
  // A window spans at most this many directories (of one file system), each held open until
  // the window is done.
  static constexpr size_t kMaxDirectories = 16;
  // The text a window holds until its swaps are durable is bounded too: each line carries a
  // file's path, which in a deep tree can be long.
  static constexpr size_t kMaxHeldTextBytes = size_t{256} << 10;

  // Counts each file's outcome in `outcomes` (which must outlive it). With `quiet`, a file's
  // text is shown only where it was not converted, without its dots. `decoding` says which
  // files are converted and by which curve.
  GroupCommit(Host& host, Outcomes* outcomes, bool quiet = false,
              size_t max_files = kMaxFilesAtOnce, const Decoding& decoding = {});
  GroupCommit(const GroupCommit&) = delete;
  GroupCommit& operator=(const GroupCommit&) = delete;

  // Converts the file `names` describes, found in `directory`: at once, or with the window.
  // `directory` must outlive the GroupCommit, or be adopted.
  void add(Directory& directory, const FileNames& names);
  // Finishes every file of the window in order: syncs, checks and swaps it. Once a signal is
  // pending, the PCM files still waiting are removed instead. The window's text waits until its
  // swaps are durable.
  void complete();
  // Text that follows what is held, shown with it: a file's whole report from elsewhere (a dry
  // run, an undo). `changed`, if not null, is a directory in which it renamed a file, whose sync
  // the text waits for too.
  void hold(const std::string& text, Directory* changed);
  // Makes every swap and rename so far durable, with one sync of each directory that had one,
  // and shows the text that waited for it; says so where a directory cannot be synced.
  void settle();
  // Forgets every directory it was given, once the window is complete and settled: the caller
  // may close them.
  void forget_directories() { directory_ = nullptr; }
  // Takes a directory the caller is done with, and closes it once the window and the text that
  // wait on it are done (at once if none do), so that a window goes on across directories.
  void adopt(std::unique_ptr<Directory> directory);

 private:
  // A file of the window: the console text it has not shown yet, and its PCM file if one waits.
  struct Waiting {
    std::string text;
    bool written = false;
    WrittenFile file;
    uint64_t bytes = 0;
  };

  // How many files, and how many source bytes, a window in the current directory may hold.
  size_t window_files() const;
  uint64_t window_byte_limit() const;
  // Whether a file of this status and names may wait in the window beside the files there.
  bool fits(const Directory& directory, const FileNames& names, bool known,
            const FileStatus& status) const;
  // A file's whole text, `text` then `more`, as the run shows it.
  std::string shown(std::string text, std::string_view more, ConvertResult result) const;
  // Whether the window, or text that waits for a sync, needs `directory`.
  bool uses(Directory* directory) const;
  // Closes the adopted directories nothing needs any more.
  void let_go();

  Host& host_;
  Outcomes* outcomes_;
  bool quiet_;
  Decoding decoding_;
  size_t max_files_;
  Directory* directory_ = nullptr;  // the window's files are all in this one
  bool synced_at_once_ = false;     // whether its file system is synced whole
  std::vector<Waiting> window_;
  std::set<const Directory*> window_directories_;  // those its files are in
  // Every name of a waiting file, folded to lower case, with its directory.
  std::set<std::pair<const Directory*, std::string>> names_in_use_;
  uint64_t window_bytes_ = 0;
  // Text whose swaps are not durable yet, and the directories they were made in.
  std::string unsettled_text_;
  std::set<Directory*> unsettled_;
  std::vector<std::unique_ptr<Directory>> adopted_;
};

}  // namespace vorma

#endif  // VORMA_DRIVER_GROUP_COMMIT_H_
