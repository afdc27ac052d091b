// SPDX-License-Identifier: Apache-2.0
// The operating-system services the tool needs, behind one small interface.
//
// Conversion and the batch loop talk only to a Host, never to the platform directly, so that
// tests can run them over an in-memory file system or wrap the real host to inject faults. Every
// operation reports failure as a return value; none throws.
#ifndef VORMA_HOST_HOST_H_
#define VORMA_HOST_HOST_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/name_list.h"

namespace vorma {

// What the host knows of a file: who it is, and what a file that replaces it carries over.
struct FileStatus {
  // Together, the file's identity: device and inode on POSIX, volume serial number and file
  // index on Windows.
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t size = 0;
  // Nanoseconds since 1970-01-01 UTC; created is 0 where the host keeps no creation time.
  int64_t accessed_ns = 0;
  int64_t modified_ns = 0;
  int64_t created_ns = 0;
  // When the file's inode last changed (POSIX ctime; Windows ChangeTime): any write, and any
  // change of its owner, mode or ACL. 0 where the host cannot tell.
  int64_t changed_ns = 0;
  // POSIX: the mode's permission bits (07777), owner and group. Windows: the file attribute
  // bits, of which a replacement keeps the read-only one.
  uint32_t permissions = 0;
  uint32_t owner = 0;
  uint32_t group = 0;
};

// The identity of the file `status` describes.
inline FileIdentity identity_of(const FileStatus& status) {
  return FileIdentity{status.device, status.inode};
}
inline bool operator==(const FileIdentity& a, const FileIdentity& b) {
  return a.device == b.device && a.inode == b.inode;
}

// True if `now` is the file `then` described, with the same size, modification time and change
// time: no other file was put in its place, nothing was written to it, and its owner, mode and
// ACL were not changed.
bool same_file_unchanged(const FileStatus& then, const FileStatus& now);

// One extended attribute (a POSIX ACL is one too), with its raw value.
struct ExtendedAttribute {
  std::string name;
  std::string value;
};

// An ordinary file opened for reading.
class SourceFile {
 public:
  virtual ~SourceFile() = default;

  // The file as it was when opened.
  virtual const FileStatus& status() const = 0;
  uint64_t size() const { return status().size; }
  // Reads up to `count` bytes starting at `offset` into `buffer`. Returns the number of bytes
  // read, which is less than `count` only at the end of the file, or -1 on a read error.
  virtual int64_t read_at(uint64_t offset, void* buffer, size_t count) = 0;
  // The extended attributes the process may read; none where the host or file system has none.
  virtual std::vector<ExtendedAttribute> extended_attributes() = 0;
};

// A newly created file being written. Destroying it without close() closes it silently. Until
// it goes, it is locked as this run's: Host::claim cannot take it.
class TargetFile {
 public:
  virtual ~TargetFile() = default;

  // The file's identity, as FileStatus names it.
  virtual FileIdentity identity() = 0;
  // Gives the file the name Host::create_exclusive was asked for, failing rather than replacing
  // anything there; true at once where the file had that name from its creation. Call it once
  // the file is complete and synced: where the host creates files without a name, no other
  // process can see the file before this.
  virtual bool publish() { return true; }
  // Whether the file has a name: it was created under it, or published.
  virtual bool named() const { return true; }

  // Tells the file system that the file will grow to `bytes`, so that it allocates the space at
  // once (in few pieces, and before a rename could make it flush the file to allocate it). A
  // hint; a host may do nothing.
  virtual void reserve(uint64_t /*bytes*/) {}
  // Writes all `count` bytes at the current end of the file; false on any error.
  virtual bool append(const void* data, size_t count) = 0;
  // Gives the file what `status` and `extended` describe, as far as the process may set it:
  // owner and group; the permission bits, never granting more than the source granted (no
  // set-uid or set-gid bit unless owner and group were both kept, no group bits for a group
  // that was not); the extended attributes; and, last, the access and modification times (and
  // on Windows the creation time and the read-only attribute). Call it after the last append.
  // What the file system keeps no notion of (FAT's owners and modes, say) is skipped; false if
  // the permission bits or the times could not be set where it does.
  virtual bool keep_attributes(const FileStatus& status,
                               const std::vector<ExtendedAttribute>& extended) = 0;
  // Starts writing the file's contents to stable storage without waiting for them, so that the
  // syncs of several files overlap: sync() then only waits. A hint; a host may do nothing.
  virtual void start_sync() {}
  // Waits until the file's contents are on stable storage (fdatasync, FlushFileBuffers): once it
  // returns true, a power cut no longer loses them. False if that cannot be promised.
  virtual bool sync() = 0;
  // Closes the file for writing; false if the system reports an error, when what was written
  // may be lost. It stays locked, and can still be published, until the object goes.
  virtual bool close() = 0;
};

enum class LinkResult {
  kLinked,
  kUnsupported,   // the file system has no hard links: rename instead
  kNotPermitted,  // it has them, but refuses this one to this user (protected_hardlinks)
  kFailed,        // anything else, an existing `to` among them
};

// A directory, opened once by the name a pattern gave it. Every file call of the Host names a
// file in it by its bare name, relative to it: a link in the directory's path that another user
// re-points meanwhile cannot move the work elsewhere, and no link inside it is followed.
class Directory {
 public:
  // The directory a pattern names (`prefix`, as prefix() gives it), which is the file
  // `identity` (zeros where the host cannot tell; its device alone where it tells no more).
  explicit Directory(std::string prefix, FileIdentity identity = {})
      : path_(std::make_shared<const Path>(Path{nullptr, std::move(prefix)})),
        identity_(identity) {}
  // The subdirectory of `parent` whose name followed by a separator is `part`. It keeps only
  // that part, and shares the rest of its path with its parent, so that however deep a tree,
  // a directory of it holds no more than its own name.
  Directory(const Directory& parent, std::string part, FileIdentity identity = {})
      : path_(std::make_shared<const Path>(Path{parent.path_, std::move(part)})),
        identity_(identity) {}
  virtual ~Directory() = default;
  Directory(const Directory&) = delete;
  Directory& operator=(const Directory&) = delete;

  // The directory as the pattern named it (and, beneath it, as a walk entered it), ready to
  // stand before a name: "calls/", or "" for the current one. Built when asked, for the console
  // only; no call resolves it again.
  std::string prefix() const;
  // prefix() followed by `name`: the path of a file in it, for the console.
  std::string path_of(std::string_view name) const;
  // The file system it is on, as FileStatus::device names it; 0 if unknown.
  uint64_t device() const { return identity_.device; }
  // Which directory it is, as FileStatus names files; its inode is 0 if unknown.
  const FileIdentity& identity() const { return identity_; }

 private:
  struct Path {
    std::shared_ptr<const Path> parent;  // null for the directory a pattern named
    std::string part;
  };
  std::shared_ptr<const Path> path_;
  FileIdentity identity_;
};

class Host {
 public:
  virtual ~Host() = default;

  // Opens the directory `directory_prefix` names ("" for the current one), following the links
  // in that name as they stand now; null if it cannot be opened.
  virtual std::unique_ptr<Directory> open_directory(const std::string& directory_prefix) = 0;

  // Appends to `names` the names of the ordinary, non-hidden files in `directory` whose names
  // match `name_pattern` (wildcards * and ?), in the order a person lists them: byte order on
  // POSIX; on Windows, letters compared without case, as dir shows them. Symbolic links and
  // other reparse points are not ordinary files, whatever they point to. Adds nothing if the
  // directory cannot be searched, just as if it held no match: the tool reports neither.
  virtual void find_files(Directory& directory, const std::string& name_pattern,
                          NameList* names) = 0;
  // Appends to `names` the subdirectories of `directory` that a walk of a tree enters: those
  // that are not hidden and not symbolic links (or other reparse points), each with its
  // identity as listed, in the order find_files gives.
  virtual void find_subdirectories(Directory& directory, NameList* names) = 0;
  // Opens the subdirectory `name` of `parent`, relative to it and never through a link, and
  // only if it is still the directory `listed` names; null otherwise (swapped, removed, or not
  // to be opened). Its prefix is the parent's, the name and a separator.
  virtual std::unique_ptr<Directory> open_subdirectory(Directory& parent, const std::string& name,
                                                       const FileIdentity& listed) = 0;

  // True if `name` is a file find_files would offer (whatever the pattern): an ordinary,
  // non-hidden file, not a link.
  virtual bool is_ordinary_file(Directory& directory, const std::string& name) = 0;

  // The calls below name a file of `directory` by its bare name and never follow a symbolic
  // link (or reparse point) under that name.

  // Opens an ordinary file for reading; null if it cannot be opened or is not an ordinary file
  // (a link, a FIFO or a device put in its place is not opened through).
  virtual std::unique_ptr<SourceFile> open_source(Directory& directory,
                                                  const std::string& name) = 0;
  // The status of the file under `name` now, asked afresh of a file system that caches it;
  // false if there is none or it cannot be told.
  virtual bool status_of(Directory& directory, const std::string& name, FileStatus* status) = 0;
  // Creates a new, empty file, to be named `name`, that only the process's user may read and
  // write (until keep_attributes), with no access granted by an ACL inherited from the
  // directory, and locked as this run's from the moment it exists. Where creates_unnamed, it
  // has no name until TargetFile::publish; elsewhere it is created under `name`, failing (null)
  // if anything already exists there: an existing file is never truncated. Null too if the
  // lock cannot be taken.
  virtual std::unique_ptr<TargetFile> create_exclusive(Directory& directory,
                                                       const std::string& name) = 0;
  // Whether create_exclusive makes files in `directory` without a name: then a file under a
  // temporary name is complete, synced and given its source's attributes before it has it.
  virtual bool creates_unnamed(Directory& directory) = 0;
  // Opens the file `name` of a stopped run, to be proven and then renamed or removed by this
  // run alone: it takes the write lock a TargetFile holds, so that neither a live run's file
  // nor one another run is finishing is taken. Only a process that may write the file can hold
  // a write lock, so a mere reader never keeps a run from it (where a reader's lock stands in
  // the way, the run goes on without one). Null if the file cannot be opened, is not an
  // ordinary file, or is write-locked.
  virtual std::unique_ptr<SourceFile> claim(Directory& directory, const std::string& name) = 0;
  // True if anything (file, directory, link) exists under `name`, or if that cannot be told.
  virtual bool exists(Directory& directory, const std::string& name) = 0;
  // Gives the file `from` the further name `to`, failing rather than replacing anything there.
  virtual LinkResult link(Directory& directory, const std::string& from, const std::string& to) = 0;
  // Renames `from` to `to`, failing rather than replacing anything that exists under `to`.
  virtual bool rename_no_replace(Directory& directory, const std::string& from,
                                 const std::string& to) = 0;
  // Renames `from` to `to` in one atomic step that replaces the file `to` names, so that at
  // every moment `to` names one of the two; and only if, at that moment, `from` names the file
  // `from_is` and `to` the file `to_is`. Where either name was changed, even while the call was
  // under way, both are left as they were (kChanged). On a file system that cannot exchange two
  // names the identities are looked at right before the rename.
  enum class Replaced { kYes, kChanged, kFailed };
  virtual Replaced rename_replace(Directory& directory, const std::string& from,
                                  const FileIdentity& from_is, const std::string& to,
                                  const FileIdentity& to_is) = 0;
  // Deletes the name `name` if it names the file `holding`; false if it does not, or if it
  // could not be deleted.
  virtual bool remove_file(Directory& directory, const std::string& name,
                           const FileIdentity& holding) = 0;
  // Whether two names of `directory` whose inode numbers (file indexes) differ are surely two
  // files. False where the file system numbers its inodes by path, so that two names of one
  // file read as two (sshfs and other FUSE file systems).
  virtual bool identifies_files_by_inode(Directory& directory) = 0;
  // Makes the contents of every file written on the file system of `directory` durable with
  // one call, where that file system is known to do so with one journal commit and one cache
  // flush and to report a write-back error through it: syncfs on ext4, XFS and btrfs, Linux 5.8
  // or later. It writes back other processes' data on that file system too, which measured
  // cheaper than a sync per file even beside 1 GB of it. After kUnsupported or kFailed, sync
  // each file on its own (TargetFile::sync), which also tells which failed.
  enum class FileSystemSync { kSynced, kUnsupported, kFailed };
  virtual FileSystemSync sync_file_system(Directory& directory) = 0;
  // Whether sync_file_system may make the file system of `directory` durable at once (it can
  // still fail): then starting each file's writeback early only adds calls.
  virtual bool syncs_file_system_at_once(Directory& directory) = 0;
  // Makes the names created, renamed and removed in `directory` survive a power cut. True also
  // where the file system offers no such step (its renames are then as durable as it makes
  // them).
  virtual bool sync_directory(Directory& directory) = 0;

  // How many bytes of the file system of `directory` a new file owned by `owner` may still
  // take: the free space less what the file system keeps for root (statvfs's f_bavail), all of
  // it for a file of root's written by root; UINT64_MAX where that cannot be told.
  virtual uint64_t space_for(Directory& directory, uint32_t owner) = 0;

  // What the system will refuse of a conversion's work in `directory`, told before any of it is
  // done, so that a dry run foretells it and a real run leaves the file alone without writing:
  //  - kNoCreate: the process may not create files there (a read-only directory or mount);
  //  - kNoLink: the file system has hard links but refuses one to the file `status` describes
  //    to this user (Linux's fs.protected_hardlinks: not its owner, and not allowed to read and
  //    write it);
  //  - kNoReplace: the directory is sticky and the process owns neither it nor the file, so
  //    the rename over the file would be refused.
  enum class Refusal { kNone, kNoCreate, kNoLink, kNoReplace };
  virtual Refusal refusal(Directory& directory, const std::string& name,
                          const FileStatus& status) = 0;

  // The user the process acts as (POSIX: its effective user id), as FileStatus::owner names
  // owners; 0 on Windows, whose FileStatus names none.
  virtual uint32_t user() = 0;

  // How many files the process may hold open at once (on POSIX, the descriptor limit that
  // `ulimit -n` sets), or SIZE_MAX where the host sets no limit worth counting.
  virtual size_t open_file_limit() = 0;

  // Writes text to the console, buffered. Best effort: a closed or full console stops nothing.
  virtual void print(std::string_view text) = 0;
  // Writes one line to standard error (the console's text before it pushed out first), as
  // GNU tools report what failed. Best effort.
  virtual void print_error(std::string_view line) = 0;
  // The system's own words for why the last file call failed ("No space left on device");
  // ask right after the failure, before another call.
  virtual std::string error_text() = 0;
  // Whether a person watches standard error on a terminal where a progress line lands in no
  // log: standard output does not print to that terminal, or prints little there (`quiet`).
  virtual bool progress_wanted(bool quiet) = 0;
  // Draws `line` as the one progress line on standard error, in place of the one before; an
  // empty line clears it.
  virtual void draw_progress(std::string_view line) = 0;
  // A file name as the console shows it: on a terminal or redirected, whatever could move the
  // cursor, reorder text or start a new line escaped (escape_name), so that one file is always
  // one line; a plain name as it stands.
  virtual std::string shown_name(std::string_view name) = 0;
  // Pushes buffered console text out, so that progress shows while work goes on.
  virtual void flush_console() = 0;
  // Told, as a file converts, how many of its sample bytes are done, for a progress line; the
  // platform's host draws none of its own.
  virtual void converting(uint64_t /*bytes_done*/) {}

  // The number of the signal that asked the tool to stop (Ctrl-C, a termination request, a
  // closed terminal) received so far, or 0.
  virtual int pending_signal() = 0;
};

// The command line as this platform hands it over, in the form the tool reads it: on Windows
// a first argument "/?" arrives as "--help", as Windows programs answer /? with their usage.
struct CommandLine {
  std::vector<std::string> arguments;  // in UTF-8, the program's name first
};

// The command line of this process, from main's arguments (on Windows, from the UTF-16 command
// line the system keeps, which main's narrow arguments cannot carry whole).
CommandLine command_line(int argc, char** argv);

// The host of the platform this binary was built for. On first use it installs the interrupt
// handlers and, on POSIX, opens /dev/null on any of the standard descriptors 0 to 2 that is
// closed, so that no file it creates can become the console. Lives for the whole process.
Host& platform_host();

// Ends the process the way the signal `signal_number` would have ended it.
[[noreturn]] void exit_by_signal(int signal_number);

}  // namespace vorma

#endif  // VORMA_HOST_HOST_H_
