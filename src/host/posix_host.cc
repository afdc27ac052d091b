// The host on POSIX systems (Linux first): plain file descriptors, positional reads and writes,
// fdatasync before a file is trusted, hard links and renameat2 for renames that never replace,
// and a directory search that offers only regular, non-hidden files.
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/utsname.h>
#ifdef __linux__
#include <sys/vfs.h>
#endif
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>

#include "host/console.h"
#include "host/host.h"
#include "host/wildcard.h"

namespace vorma {
namespace {

int64_t nanoseconds(const timespec& time) {
  return static_cast<int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

timespec timespec_of(int64_t ns) {
  timespec time = {};
  time.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
  time.tv_nsec = static_cast<long>(ns % 1'000'000'000);
  if (time.tv_nsec < 0) {  // before 1970: the seconds round down, the nanoseconds stay positive
    time.tv_sec -= 1;
    time.tv_nsec += 1'000'000'000;
  }
  return time;
}

// Which file `info` describes.
FileIdentity identity_from(const struct stat& info) {
  return {static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
}

FileStatus status_from(const struct stat& info) {
  FileStatus status;
  status.device = static_cast<uint64_t>(info.st_dev);
  status.inode = static_cast<uint64_t>(info.st_ino);
  status.size = static_cast<uint64_t>(info.st_size);
  status.accessed_ns = nanoseconds(info.st_atim);
  status.modified_ns = nanoseconds(info.st_mtim);
  status.changed_ns = nanoseconds(info.st_ctim);
  status.permissions = static_cast<uint32_t>(info.st_mode & 07777);
  status.owner = static_cast<uint32_t>(info.st_uid);
  status.group = static_cast<uint32_t>(info.st_gid);
  return status;
}

#ifdef STATX_BASIC_STATS
FileStatus status_from(const struct statx& info) {
  const auto ns = [](const statx_timestamp& time) {
    return static_cast<int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
  };
  FileStatus status;
  status.device = static_cast<uint64_t>(makedev(info.stx_dev_major, info.stx_dev_minor));
  status.inode = info.stx_ino;
  status.size = info.stx_size;
  status.accessed_ns = ns(info.stx_atime);
  status.modified_ns = ns(info.stx_mtime);
  status.changed_ns = ns(info.stx_ctime);
  status.permissions = info.stx_mode & 07777u;
  status.owner = info.stx_uid;
  status.group = info.stx_gid;
  return status;
}
#endif

// The errors of a file system that cannot do what was asked at all, as opposed to failing at it:
// exFAT, FAT and NTFS through FUSE, sshfs and the like. (On Linux EOPNOTSUPP is ENOTSUP.)
bool unsupported(int error) { return error == EINVAL || error == ENOSYS || error == ENOTSUP; }

// The errors of a file system that keeps no such attribute of a file (FAT through fusefat
// answers ENOSYS to fchmod; FAT, exFAT and NTFS without user mapping EPERM, as the tool owns the
// file it created): what it cannot keep is skipped, as a sync it does not offer is. A mode left
// unset leaves the new file's own, 0600, narrower than any source's.
bool cannot_keep(int error) { return unsupported(error) || error == EPERM; }

// The name of the extended attribute that holds a file's access ACL.
constexpr char kAccessAcl[] = "system.posix_acl_access";

class PosixSourceFile final : public SourceFile {
 public:
  PosixSourceFile(int fd, const FileStatus& status) : fd_(fd), status_(status) {}
  ~PosixSourceFile() override { ::close(fd_); }
  PosixSourceFile(const PosixSourceFile&) = delete;
  PosixSourceFile& operator=(const PosixSourceFile&) = delete;

  const FileStatus& status() const override { return status_; }

  int64_t read_at(uint64_t offset, void* buffer, size_t count) override {
    auto* bytes = static_cast<char*>(buffer);
    size_t done = 0;
    while (done < count) {
      const ssize_t got =
          ::pread(fd_, bytes + done, count - done, static_cast<off_t>(offset + done));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return -1;
      if (got == 0) break;
      done += static_cast<size_t>(got);
    }
    return static_cast<int64_t>(done);
  }

  std::vector<ExtendedAttribute> extended_attributes() override {
    std::vector<ExtendedAttribute> attributes;
    // Most files have none: one call tells, and nothing is allocated.
    const ssize_t list_size = ::flistxattr(fd_, nullptr, 0);
    if (list_size <= 0) return attributes;
    std::string names(static_cast<size_t>(list_size), '\0');
    const ssize_t listed = ::flistxattr(fd_, names.data(), names.size());
    if (listed <= 0) return attributes;  // it grew meanwhile: keep none rather than some
    names.resize(static_cast<size_t>(listed));
    for (size_t start = 0; start < names.size();) {
      const size_t end = names.find('\0', start);
      ExtendedAttribute attribute{names.substr(start, end - start), {}};
      start = end == std::string::npos ? names.size() : end + 1;
      const ssize_t value_size = ::fgetxattr(fd_, attribute.name.c_str(), nullptr, 0);
      if (value_size < 0) continue;  // not readable by this process
      attribute.value.resize(static_cast<size_t>(value_size));
      const ssize_t got =
          ::fgetxattr(fd_, attribute.name.c_str(), attribute.value.data(), attribute.value.size());
      if (got != value_size) continue;
      attributes.push_back(std::move(attribute));
    }
    return attributes;
  }

 private:
  int fd_;
  FileStatus status_;
};

// The whole of a file, as a lock of `type` covers it.
struct flock whole_file(short type) {
  struct flock lock = {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  return lock;
}

// Takes a write lock on the whole of the open file `fd` (which must be open for writing) that
// belongs to its open file description (an OFD lock), as every run of the tool takes on its
// PCM file from its creation, and on a stopped run's it finishes. Fails with EAGAIN or EACCES
// where another holds a conflicting one, a reader's read lock among them.
bool lock_file(int fd) {
  struct flock lock = whole_file(F_WRLCK);
  return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

// Whether a process holds a write lock on the open file `fd`: a run writing it, or finishing it.
// Only a process that may write the file can hold one, so a mere reader cannot make a file
// look like a run's. True where it cannot be told but on a file system without locks.
bool write_locked(int fd) {
  struct flock lock = whole_file(F_RDLCK);  // conflicts with write locks alone
  if (::fcntl(fd, F_OFD_GETLK, &lock) != 0) return !unsupported(errno);
  return lock.l_type != F_UNLCK;
}

// Opens the file `name` of the directory `dir_fd` for reading and writing where the process
// may (`*writer`), else for reading alone; -1 if neither.
int open_to_claim(int dir_fd, const std::string& name, bool* writer) {
  constexpr int kFlags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
  const int fd = ::openat(dir_fd, name.c_str(), O_RDWR | kFlags);
  *writer = fd >= 0;
  if (*writer || errno != EACCES) return fd;
  // cppcheck-suppress resourceLeak ; fd is -1 here: nothing was opened to leak
  return ::openat(dir_fd, name.c_str(), O_RDONLY | kFlags);
}

// Whether `error` says that a lock is held by another.
bool held_by_another(int error) { return error == EAGAIN || error == EACCES; }

class PosixTargetFile final : public TargetFile {
 public:
  // `fd`: the file, open for writing and locked, in the directory `dir_fd`, which outlives the
  // object; `name`: the name it has, or is to be published under where `named` is false.
  PosixTargetFile(int fd, int dir_fd, std::string name, bool named, const struct stat& info)
      : fd_(fd),
        dir_fd_(dir_fd),
        name_(std::move(name)),
        named_(named),
        identity_(identity_from(info)) {}
  ~PosixTargetFile() override {
    if (fd_ >= 0) ::close(fd_);
    if (held_fd_ >= 0) ::close(held_fd_);
  }
  PosixTargetFile(const PosixTargetFile&) = delete;
  PosixTargetFile& operator=(const PosixTargetFile&) = delete;

  FileIdentity identity() override { return identity_; }
  bool named() const override { return named_; }

  bool publish() override {
    if (named_) return true;
    const int fd = fd_ >= 0 ? fd_ : held_fd_;
    // AT_EMPTY_PATH links the descriptor itself, which needs CAP_DAC_READ_SEARCH; anyone else
    // links it through its /proc entry. Either fails rather than replace a file under the name.
    named_ = ::linkat(fd, "", dir_fd_, name_.c_str(), AT_EMPTY_PATH) == 0;
    if (!named_ && errno == ENOENT) {
      const std::string self = "/proc/self/fd/" + std::to_string(fd);
      named_ = ::linkat(AT_FDCWD, self.c_str(), dir_fd_, name_.c_str(), AT_SYMLINK_FOLLOW) == 0;
    }
    return named_;
  }

  bool append(const void* data, size_t count) override {
    const auto* bytes = static_cast<const char*>(data);
    while (count > 0) {
      const ssize_t put = ::pwrite(fd_, bytes, count, static_cast<off_t>(end_));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) return false;
      bytes += put;
      end_ += static_cast<uint64_t>(put);
      count -= static_cast<size_t>(put);
    }
    write_back_completed_stretches();
    return true;
  }

  bool keep_attributes(const FileStatus& status,
                       const std::vector<ExtendedAttribute>& extended) override {
    // Owner and group first: changing them clears the set-uid and set-gid bits, which the mode
    // set next gives back where they may be kept. Root can always keep both; anyone else keeps
    // the group where they belong to it, and is the owner already if the file was theirs.
    bool group_kept = ::fchown(fd_, status.owner, status.group) == 0;
    const bool owner_kept = group_kept || ::geteuid() == status.owner;
    if (!group_kept) group_kept = ::fchown(fd_, static_cast<uid_t>(-1), status.group) == 0;
    auto mode = static_cast<mode_t>(status.permissions & 07777);
    if (!owner_kept || !group_kept) mode &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
    if (!group_kept) mode &= ~static_cast<mode_t>(S_IRWXG);  // another group, other members
    if (::fchmod(fd_, mode) != 0 && !cannot_keep(errno)) return false;
    // An access ACL replaces the group bits with its mask: set after the mode, it keeps the
    // source's. It names the source's owner and group, so it is kept only where they were;
    // otherwise the mode alone stands. Attributes this process may not set (trusted.*,
    // security.* without privilege) or that the file system does not keep are left out; none
    // widens access by its absence.
    for (const ExtendedAttribute& attribute : extended) {
      if (attribute.name == kAccessAcl && (!owner_kept || !group_kept)) continue;
      (void)::fsetxattr(fd_, attribute.name.c_str(), attribute.value.data(), attribute.value.size(),
                        0);
    }
    const timespec times[2] = {timespec_of(status.accessed_ns), timespec_of(status.modified_ns)};
    return ::futimens(fd_, times) == 0 || cannot_keep(errno);
  }

  void reserve(uint64_t bytes) override {
#ifdef __linux__
    // Without changing the size: a file cut short by a failure ends where its writes ended.
    (void)::fallocate(fd_, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes));
#endif
  }

  void start_sync() override {
#ifdef __linux__
    (void)::sync_file_range(fd_, static_cast<off_t>(written_back_), 0, SYNC_FILE_RANGE_WRITE);
#endif
  }

  bool sync() override {
    if (::fdatasync(fd_) == 0) return true;
    // A file system that offers no sync (some FUSE ones) keeps its writes as it can: refusing
    // every file on it would protect nothing.
    return unsupported(errno);
  }

  bool close() override {
    // The lock belongs to the open file: a second descriptor keeps it (and the file, to publish)
    // until the object goes, after the swap, while close() reports on the first (NFS writes
    // back at each close).
    held_fd_ = ::fcntl(fd_, F_DUPFD_CLOEXEC, 3);
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  // A large file is written back as it grows (on Linux): each completed stretch is handed to
  // the disk at once, and the one before it waited for. The page cache then holds at most two
  // stretches of it, and the final sync waits only for the tail. Errors are left to sync().
  static constexpr uint64_t kStretchBytes = uint64_t{8} << 20;

  void write_back_completed_stretches() {
#ifdef __linux__
    while (end_ - written_back_ >= kStretchBytes) {
      (void)::sync_file_range(fd_, static_cast<off_t>(written_back_), kStretchBytes,
                              SYNC_FILE_RANGE_WRITE);
      if (written_back_ >= kStretchBytes) {
        (void)::sync_file_range(
            fd_, static_cast<off_t>(written_back_ - kStretchBytes), kStretchBytes,
            SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
      }
      written_back_ += kStretchBytes;
    }
#endif
  }

  int fd_;
  int dir_fd_;
  std::string name_;
  bool named_;
  FileIdentity identity_;
  int held_fd_ = -1;
  uint64_t end_ = 0;
  uint64_t written_back_ = 0;  // where the stretch not yet handed to the disk starts
};

// The identity of the open file `fd`, or zeros.
FileIdentity identity_of_fd(int fd) {
  struct stat info = {};
  return ::fstat(fd, &info) == 0 ? identity_from(info) : FileIdentity{};
}

// The magic number of the file system of the directory `dir_fd`, or 0 if it cannot be told.
unsigned long file_system_type(int dir_fd) {
#ifdef __linux__
  struct statfs info = {};
  return ::fstatfs(dir_fd, &info) == 0 ? static_cast<unsigned long>(info.f_type) : 0;
#else
  (void)dir_fd;
  return 0;
#endif
}

// A directory held open by its descriptor, which every call on its files starts from, and the
// file system it is on, asked once.
class PosixDirectory final : public Directory {
 public:
  PosixDirectory(std::string prefix, int fd)
      : Directory(std::move(prefix), identity_of_fd(fd)), fd_(fd), type_(file_system_type(fd)) {}
  PosixDirectory(const Directory& parent, std::string part, int fd)
      : Directory(parent, std::move(part), identity_of_fd(fd)),
        fd_(fd),
        type_(file_system_type(fd)) {}
  ~PosixDirectory() override { ::close(fd_); }
  PosixDirectory(const PosixDirectory&) = delete;
  PosixDirectory& operator=(const PosixDirectory&) = delete;

  int fd() const { return fd_; }
  unsigned long type() const { return type_; }

 private:
  int fd_;
  unsigned long type_;
};

// Every Directory this host hands out is one of its own.
PosixDirectory& posix(Directory& directory) { return static_cast<PosixDirectory&>(directory); }
int fd_of(Directory& directory) { return posix(directory).fd(); }

// The magic numbers fstatfs gives the file systems the tool tells apart (linux/magic.h).
constexpr unsigned long kExt4 = 0xEF53;  // ext2 and ext3 too
constexpr unsigned long kXfs = 0x58465342;
constexpr unsigned long kBtrfs = 0x9123683E;
constexpr unsigned long kTmpfs = 0x01021994;
constexpr unsigned long kF2fs = 0xF2F52010;
constexpr unsigned long kOverlayfs = 0x794C7630;
constexpr unsigned long kZfs = 0x2FC12FC1;
constexpr unsigned long kNfs = 0x6969;
constexpr unsigned long kFuse = 0x65735546;

// Whether the kernel refuses hard links to other users' files (fs.protected_hardlinks = 1, the
// default of most distributions).
bool hard_links_protected() {
  std::FILE* setting = std::fopen("/proc/sys/fs/protected_hardlinks", "re");
  if (setting == nullptr) return false;
  const int value = std::fgetc(setting);
  (void)std::fclose(setting);
  return value == '1';
}

// Whether the file system `type` is one known to have hard links, so that a link it refuses
// with EPERM is refused for the caller's rights, not for want of links.
bool has_hard_links(unsigned long type) {
  switch (type) {
    case kExt4:
    case kXfs:
    case kBtrfs:
    case kTmpfs:
    case kF2fs:
    case kOverlayfs:
    case kZfs:
    case kNfs:
      return true;
    default:
      return false;
  }
}

#ifdef __linux__
// Whether the running kernel is `major`.`minor` or later.
bool kernel_at_least(long major, long minor) {
  struct utsname name = {};
  if (::uname(&name) != 0) return false;
  char* end = nullptr;
  const long running_major = std::strtol(name.release, &end, 10);
  if (end == name.release || *end != '.') return false;
  const long running_minor = std::strtol(end + 1, nullptr, 10);
  return running_major > major || (running_major == major && running_minor >= minor);
}

// Whether the file system `type` makes every file durable with one journal commit and one
// cache flush when synced as a whole: ext4, XFS and btrfs.
bool commits_in_one(unsigned long type) { return type == kExt4 || type == kXfs || type == kBtrfs; }
#endif

// Whether the file system `type` is one known to create files without a name (O_TMPFILE) and
// to exchange two names in one step (RENAME_EXCHANGE).
bool creates_unnamed_files(unsigned long type) {
  return type == kExt4 || type == kXfs || type == kBtrfs || type == kTmpfs || type == kF2fs;
}

// Whether `name` of the directory `dir_fd` names the file `identity`, never following a link.
bool names_file(int dir_fd, const std::string& name, const FileIdentity& identity) {
  struct stat info = {};
  return ::fstatat(dir_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
         identity_from(info) == identity;
}

volatile std::sig_atomic_t interrupting_signal = 0;

// Once the tool is asked to stop, a console nobody reads (a full pipe or socket) must not hold
// it, not even in the write it is blocked in: half a second after the request, its standard
// output and error no longer wait to be read, and what they cannot take at once is dropped. A
// reader that reads gets every line meanwhile; a terminal or a file takes what is written.
constexpr long kConsoleGraceNs = 500'000'000;
// The signal of the timer that ends the grace; its handler makes the console non-blocking.
const int kGraceSignal = SIGRTMIN;
timer_t grace_timer;
volatile std::sig_atomic_t grace_timer_made = 0;

// Only async-signal-safe calls: a handler makes them.
extern "C" void stop_waiting_for_console(int /*signal_number*/) {
  const int saved = errno;
  for (const int fd : {STDOUT_FILENO, STDERR_FILENO}) {
    struct stat info = {};
    if (::fstat(fd, &info) != 0 || !(S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode))) continue;
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) (void)::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  }
  errno = saved;
}

extern "C" void note_interruption(int signal_number) {
  const int saved = errno;
  if (interrupting_signal == 0 && grace_timer_made != 0) {
    itimerspec grace = {};
    grace.it_value.tv_nsec = kConsoleGraceNs;
    (void)::timer_settime(grace_timer, 0, &grace, nullptr);
  }
  interrupting_signal = signal_number;
  errno = saved;
}

// Every signal whose default action would end the tool mid-file, except those that mean a fault
// in the process itself (SIGSEGV and the like) and SIGKILL, which no process can catch.
constexpr int kInterruptingSignals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGPIPE,   SIGQUIT, SIGXCPU,
                                        SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF};

// A standard descriptor closed by whoever started the tool would be the first one reused: the
// temporary file would become the console, and console text would land in the recording.
void open_closed_standard_descriptors() {
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      // Lowest free descriptor first: this is `fd` itself.
      (void)::open("/dev/null", O_RDWR);
    }
  }
}

// Where the console's streams go, once no standard descriptor is left closed: the first thing
// the host does.
Console::Streams console_streams() {
  open_closed_standard_descriptors();
  Console::Streams streams;
  streams.output_is_terminal = ::isatty(STDOUT_FILENO) == 1;
  streams.errors_is_terminal = ::isatty(STDERR_FILENO) == 1;
  struct stat output = {};
  struct stat errors = {};
  streams.same_terminal = streams.output_is_terminal && streams.errors_is_terminal &&
                          ::fstat(STDOUT_FILENO, &output) == 0 &&
                          ::fstat(STDERR_FILENO, &errors) == 0 && output.st_rdev == errors.st_rdev;
  return streams;
}

class PosixHost final : public Host {
 public:
  PosixHost() : console_(console_streams()) {
    // A write past the file-size limit (ulimit -f) fails like any other write instead of
    // ending the tool mid-file.
    (void)std::signal(SIGXFSZ, SIG_IGN);
    // The handlers only note the signal: the conversion sees it between blocks, removes its
    // temporary file and ends the batch. Without SA_RESTART, a console write blocked on a full
    // pipe gives way too; the file calls here retry on EINTR themselves.
    struct sigaction action = {};
    action.sa_handler = note_interruption;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    for (const int signal_number : kInterruptingSignals) {
      struct sigaction previous = {};
      // A signal ignored by whoever started the tool (nohup, a shell's background job) stays so.
      if (::sigaction(signal_number, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) {
        continue;
      }
      ::sigaction(signal_number, &action, nullptr);
    }
    // The timer a stop request starts, whose signal lets go of a console nobody reads.
    struct sigaction grace = {};
    grace.sa_handler = stop_waiting_for_console;
    sigemptyset(&grace.sa_mask);
    sigevent event = {};
    event.sigev_notify = SIGEV_SIGNAL;
    event.sigev_signo = kGraceSignal;
    if (::sigaction(kGraceSignal, &grace, nullptr) == 0 &&
        ::timer_create(CLOCK_MONOTONIC, &event, &grace_timer) == 0) {
      grace_timer_made = 1;
    }
  }

  std::unique_ptr<Directory> open_directory(const std::string& directory_prefix) override {
    const std::string name = directory_prefix.empty() ? "." : directory_prefix;
    const int fd = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    return std::make_unique<PosixDirectory>(directory_prefix, fd);
  }

  void find_files(Directory& directory, const std::string& name_pattern, NameList* names) override {
    list(directory, names, [&name_pattern](const dirent& entry, const struct stat* info) {
      if (!wildcard_match(name_pattern, entry.d_name)) return false;
      // A symbolic link is not an ordinary file, whatever it points to: judged by the entry.
      return info != nullptr ? S_ISREG(info->st_mode) : entry.d_type == DT_REG;
    });
  }

  void find_subdirectories(Directory& directory, NameList* names) override {
    list(directory, names, [](const dirent& entry, const struct stat* info) {
      return info != nullptr ? S_ISDIR(info->st_mode) : entry.d_type == DT_DIR;
    });
  }

  std::unique_ptr<Directory> open_subdirectory(Directory& parent, const std::string& name,
                                               const FileIdentity& listed) override {
    // O_NOFOLLOW: a directory swapped for a link since the listing is not entered; the check
    // below refuses a directory put in its place.
    const int fd = ::openat(fd_of(parent), name.c_str(),
                            O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return nullptr;
    struct stat info = {};
    if (::fstat(fd, &info) != 0 || !S_ISDIR(info.st_mode) || !(identity_from(info) == listed)) {
      ::close(fd);
      errno = ESTALE;  // what the caller reports: not the directory listed
      return nullptr;
    }
    return std::make_unique<PosixDirectory>(parent, name + "/", fd);
  }

  bool is_ordinary_file(Directory& directory, const std::string& name) override {
    struct stat info = {};
    return !name.empty() && name[0] != '.' && name.find('/') == std::string::npos &&
           ::fstatat(fd_of(directory), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISREG(info.st_mode);
  }

  std::unique_ptr<SourceFile> open_source(Directory& directory, const std::string& name) override {
    // O_NOFOLLOW refuses a name turned into a symbolic link since the listing; O_NONBLOCK keeps
    // a FIFO put in its place from hanging the open, and O_NOCTTY a terminal from becoming the
    // tool's; the check below refuses either. For a regular file they change nothing.
    const int fd = ::openat(fd_of(directory), name.c_str(),
                            O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return nullptr;
    struct stat info = {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
      ::close(fd);
      return nullptr;
    }
    return std::make_unique<PosixSourceFile>(fd, status_from(info));
  }

  bool status_of(Directory& directory, const std::string& name, FileStatus* status) override {
#ifdef STATX_BASIC_STATS
    // A network or FUSE file system may answer from attributes it cached: ask it to fetch them
    // afresh, so that a change made on the server shows wherever the client can see it.
    struct statx fresh = {};
    if (::statx(fd_of(directory), name.c_str(), AT_SYMLINK_NOFOLLOW | AT_STATX_FORCE_SYNC,
                STATX_BASIC_STATS, &fresh) == 0) {
      *status = status_from(fresh);
      return true;
    }
    if (errno != ENOSYS) return false;
#endif
    struct stat info = {};
    if (::fstatat(fd_of(directory), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return false;
    *status = status_from(info);
    return true;
  }

  std::unique_ptr<TargetFile> create_exclusive(Directory& directory,
                                               const std::string& name) override {
    const int dir_fd = fd_of(directory);
    // Without a name where the file system can: no other process sees the file until it is
    // complete, and it is locked before anyone could. Elsewhere it is created under its name and
    // locked at once; no other user can open it meanwhile (0600), and another run that takes it
    // for a stopped run's first finds nothing it could prove but an empty file.
    constexpr int kFlags = O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY;
    bool named = false;
    int fd = creates_unnamed(directory) ? ::openat(dir_fd, ".", kFlags | O_TMPFILE, 0600) : -1;
    if (fd < 0) {
      fd = ::openat(dir_fd, name.c_str(), kFlags | O_CREAT | O_EXCL, 0600);
      if (fd < 0) return nullptr;
      named = true;
    }
    const auto fail = [&]() -> std::unique_ptr<TargetFile> {
      const int error = errno;
      ::close(fd);
      if (named) (void)::unlinkat(dir_fd, name.c_str(), 0);
      errno = error;
      return nullptr;
    };
    // A file system without locks proves nothing either way; one that refuses this lock has
    // another process holding a file that is this run's: not one to write.
    if (!lock_file(fd) && (held_by_another(errno) || !unsupported(errno))) return fail();
    // A default ACL of the directory hands the new file an access ACL, whose entries the mode
    // set later would bring to life: drop it, as cp -p does, before a byte is written. Until
    // then the mode 0600 masks every entry.
    if (::fremovexattr(fd, kAccessAcl) != 0 && errno != ENODATA && !unsupported(errno)) {
      return fail();
    }
    struct stat info = {};
    if (::fstat(fd, &info) != 0) return fail();
    return std::make_unique<PosixTargetFile>(fd, dir_fd, name, named, info);
  }

  bool creates_unnamed(Directory& directory) override {
    return creates_unnamed_files(posix(directory).type());
  }

  std::unique_ptr<SourceFile> claim(Directory& directory, const std::string& name) override {
    const int dir_fd = fd_of(directory);
    // A process that may only read the file can only ask whether a run holds it.
    bool writer = false;
    const int fd = open_to_claim(dir_fd, name, &writer);
    if (fd < 0) return nullptr;
    struct stat info = {};
    bool free = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && !write_locked(fd);
    // Held from here on, so that no other run takes it too. Where only readers' locks keep
    // this run from the lock, it goes on without: what it renames or removes is checked to be
    // this file when it acts (Host::rename_replace, Host::remove_file).
    if (free && writer && !lock_file(fd)) free = !write_locked(fd);
    if (!free) {
      ::close(fd);
      return nullptr;
    }
    return std::make_unique<PosixSourceFile>(fd, status_from(info));
  }

  bool exists(Directory& directory, const std::string& name) override {
    struct stat info = {};
    return ::fstatat(fd_of(directory), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 ||
           errno != ENOENT;
  }

  LinkResult link(Directory& directory, const std::string& from, const std::string& to) override {
    const int dir_fd = fd_of(directory);
    // Without AT_SYMLINK_FOLLOW: a link under `from` would get the second name itself.
    if (::linkat(dir_fd, from.c_str(), dir_fd, to.c_str(), 0) == 0) return LinkResult::kLinked;
    const int error = errno;
    // EPERM means "no hard links here" on FAT and exFAT, native or through FUSE; on a file
    // system that has them it is a refusal for this user (fs.protected_hardlinks, an immutable
    // file), which two renames must not work around.
    if (error == EPERM) {
      return has_hard_links(posix(directory).type()) ? LinkResult::kNotPermitted
                                                     : LinkResult::kUnsupported;
    }
    return error == EMLINK || unsupported(error) ? LinkResult::kUnsupported : LinkResult::kFailed;
  }

  bool rename_no_replace(Directory& directory, const std::string& from,
                         const std::string& to) override {
    const int dir_fd = fd_of(directory);
    if (::renameat2(dir_fd, from.c_str(), dir_fd, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (!unsupported(errno)) return false;
    // A file system without RENAME_NOREPLACE: a hard link also refuses to replace.
    switch (link(directory, from, to)) {
      case LinkResult::kLinked:
        if (::unlinkat(dir_fd, from.c_str(), 0) == 0) return true;
        (void)::unlinkat(dir_fd, to.c_str(), 0);
        return false;
      case LinkResult::kFailed:
      case LinkResult::kNotPermitted:
        return false;
      case LinkResult::kUnsupported:
        break;
    }
    // Neither (exFAT, FAT and NTFS through FUSE): look, then rename. Another process that
    // creates `to` in the moment between would have its file replaced. No call closes that gap
    // on such a file system, and the tool's own files there are guarded by the exclusive
    // creation of the temporary file, which any other run of the tool must pass first.
    struct stat info = {};
    if (::fstatat(dir_fd, to.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT) {
      return false;
    }
    return ::renameat(dir_fd, from.c_str(), dir_fd, to.c_str()) == 0;
  }

  Replaced rename_replace(Directory& directory, const std::string& from,
                          const FileIdentity& from_is, const std::string& to,
                          const FileIdentity& to_is) override {
    const int dir_fd = fd_of(directory);
    // Exchanged, the two names are looked at: each must hold what the other held before, and
    // only then does the one that now names the replaced file go. Had either changed, even
    // while the call waited, the second exchange puts both back.
    if (::renameat2(dir_fd, from.c_str(), dir_fd, to.c_str(), RENAME_EXCHANGE) == 0) {
      if (names_file(dir_fd, to, from_is) && names_file(dir_fd, from, to_is)) {
        if (::unlinkat(dir_fd, from.c_str(), 0) == 0) return Replaced::kYes;
        const int error = errno;
        (void)::renameat2(dir_fd, from.c_str(), dir_fd, to.c_str(), RENAME_EXCHANGE);
        errno = error;
        return Replaced::kFailed;
      }
      (void)::renameat2(dir_fd, from.c_str(), dir_fd, to.c_str(), RENAME_EXCHANGE);
      return Replaced::kChanged;
    }
    if (!unsupported(errno)) return Replaced::kFailed;
    // No exchange on this file system (FUSE, exFAT, NFS): look, then rename; the gap is a few
    // system calls wide.
    if (!names_file(dir_fd, from, from_is) || !names_file(dir_fd, to, to_is)) {
      return Replaced::kChanged;
    }
    return ::renameat(dir_fd, from.c_str(), dir_fd, to.c_str()) == 0 ? Replaced::kYes
                                                                     : Replaced::kFailed;
  }

  bool remove_file(Directory& directory, const std::string& name,
                   const FileIdentity& holding) override {
    // No call removes a name only if it holds a given file: the name is looked at right before.
    // What is removed is this run's own file or one it claimed, which no other run touches
    // meanwhile, and which in a sticky folder no other user can rename either.
    const int dir_fd = fd_of(directory);
    if (!names_file(dir_fd, name, holding)) {
      errno = ESTALE;
      return false;
    }
    return ::unlinkat(dir_fd, name.c_str(), 0) == 0;
  }

  bool identifies_files_by_inode(Directory& directory) override {
    // FUSE's own library numbers the nodes it hands out by path unless the file system asks for
    // its own numbers (sshfs does not): two names of one file can show two numbers.
    return posix(directory).type() != kFuse;
  }

  FileSystemSync sync_file_system(Directory& directory) override {
#ifdef __linux__
    if (!syncs_file_system_at_once(directory)) return FileSystemSync::kUnsupported;
    if (::syncfs(fd_of(directory)) == 0) return FileSystemSync::kSynced;
    return unsupported(errno) ? FileSystemSync::kUnsupported : FileSystemSync::kFailed;
#else
    (void)directory;
    return FileSystemSync::kUnsupported;
#endif
  }

  bool syncs_file_system_at_once(Directory& directory) override {
#ifdef __linux__
    static const bool reports_errors = kernel_at_least(5, 8);
    return reports_errors && commits_in_one(posix(directory).type());
#else
    (void)directory;
    return false;
#endif
  }

  bool sync_directory(Directory& directory) override {
    return ::fsync(fd_of(directory)) == 0 || unsupported(errno);
  }

  uint64_t space_for(Directory& directory, uint32_t owner) override {
    struct statvfs info = {};
    // A file system that tells nothing of its size (some FUSE ones answer zeros) is not full.
    if (::fstatvfs(fd_of(directory), &info) != 0 || info.f_blocks == 0) return UINT64_MAX;
    const uint64_t unit = info.f_frsize != 0 ? info.f_frsize : info.f_bsize;
    const auto blocks =
        static_cast<uint64_t>(owner == 0 && ::geteuid() == 0 ? info.f_bfree : info.f_bavail);
    return blocks > UINT64_MAX / unit ? UINT64_MAX : blocks * unit;
  }

  Refusal refusal(Directory& directory, const std::string& name,
                  const FileStatus& status) override {
    const int dir_fd = fd_of(directory);
    // A directory the process may not write to (its mode, an ACL, a read-only mount).
    if (::faccessat(dir_fd, ".", W_OK | X_OK, AT_EACCESS) != 0) return Refusal::kNoCreate;
    const uid_t me = ::geteuid();
    if (me == 0 || me == status.owner) return Refusal::kNone;  // root may; so may the owner
    struct stat folder = {};
    if (::fstat(dir_fd, &folder) == 0 && (folder.st_mode & S_ISVTX) != 0 && folder.st_uid != me) {
      return Refusal::kNoReplace;
    }
    // Linux's fs.protected_hardlinks: a link to another user's file needs a regular file that
    // is neither set-uid nor set-gid and executable, which the process may read and write.
    static const bool links_protected = hard_links_protected();
    if (links_protected && has_hard_links(posix(directory).type())) {
      const uint32_t mode = status.permissions;
      const bool special =
          (mode & S_ISUID) != 0 || (mode & (S_ISGID | S_IXGRP)) == (S_ISGID | S_IXGRP);
      if (special || ::faccessat(dir_fd, name.c_str(), R_OK | W_OK, AT_EACCESS) != 0) {
        return Refusal::kNoLink;
      }
    }
    return Refusal::kNone;
  }

  uint32_t user() override { return static_cast<uint32_t>(::geteuid()); }

  size_t open_file_limit() override {
    struct rlimit limit = {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
      return SIZE_MAX;
    }
    return static_cast<size_t>(limit.rlim_cur);
  }

  void print(std::string_view text) override { console_.print(text); }
  void print_error(std::string_view line) override { console_.print_error(line); }
  std::string error_text() override { return std::strerror(errno); }
  bool progress_wanted(bool quiet) override { return console_.progress_wanted(quiet); }
  void draw_progress(std::string_view line) override { Console::draw_progress(line); }
  std::string shown_name(std::string_view name) override { return escape_name(name, true); }
  void flush_console() override { console_.flush(); }

  int pending_signal() override { return interrupting_signal; }

 private:
  // Appends to `names`, in byte order, the non-hidden entries of `directory` that `wanted`
  // takes, each with its identity. `wanted` is given the entry, and its status (never
  // following a link) where the entry's type alone does not tell, or null.
  template <typename Wanted>
  static void list(Directory& directory, NameList* names, Wanted wanted) {
    // A descriptor of its own for the listing, which closedir takes with it.
    const int list_fd = ::openat(fd_of(directory), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (list_fd < 0) return;
    DIR* dir = ::fdopendir(list_fd);
    if (dir == nullptr) {
      ::close(list_fd);
      return;
    }
    struct stat folder = {};
    const bool known = ::fstat(list_fd, &folder) == 0;
    NameList found;
    // A stop request is heeded within a directory of millions of names too: what was listed so
    // far is given, as the run ends anyway.
    size_t read = 0;
    // One thread: readdir is safe, and readdir_r is deprecated.
    // cppcheck-suppress readdirCalled
    while (const dirent* entry = ::readdir(dir)) {
      if (++read % kEntriesBetweenLooks == 0 && interrupting_signal != 0) break;
      if (entry->d_name[0] == '\0' || entry->d_name[0] == '.') continue;
      struct stat info = {};
      const bool unknown = entry->d_type == DT_UNKNOWN;
      if (unknown && ::fstatat(list_fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (!wanted(*entry, unknown ? &info : nullptr)) continue;
      // The identity the entry is opened against later. d_ino is the inode of the entry in this
      // directory; a mount point's is looked up, as its root has another device and inode.
      FileIdentity identity{known ? static_cast<uint64_t>(folder.st_dev) : 0,
                            static_cast<uint64_t>(entry->d_ino)};
      if (entry->d_type == DT_DIR || (unknown && S_ISDIR(info.st_mode))) {
        if (unknown || ::fstatat(list_fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
          identity = identity_from(info);
        }
      }
      found.add(entry->d_name, identity);
    }
    ::closedir(dir);
    if (interrupting_signal != 0) return;
    found.sort();
    for (size_t i = 0; i < found.size(); ++i) names->add(found[i], found.identity(i));
  }

  // How many entries a listing reads between two looks for a stop request.
  static constexpr size_t kEntriesBetweenLooks = 4096;

  Console console_;
};

}  // namespace

CommandLine command_line(int argc, char** argv) {
  return CommandLine{std::vector<std::string>(argv, argv + argc)};
}

Host& platform_host() {
  static PosixHost host;
  return host;
}

void exit_by_signal(int signal_number) {
  (void)std::fflush(stdout);
  (void)std::signal(signal_number, SIG_DFL);
  (void)std::raise(signal_number);
  // cppcheck-suppress unreachableCode
  std::_Exit(128 + signal_number);  // only if the signal did not end the process
}

}  // namespace vorma
