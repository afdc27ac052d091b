// The host on POSIX systems (Linux first): plain file descriptors, positional reads and writes,
// fdatasync before a file is trusted, hard links and renameat2 for renames that never replace,
// and a directory search that offers only regular, non-hidden files.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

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

FileStatus status_from(const struct stat& info) {
  FileStatus status;
  status.device = static_cast<uint64_t>(info.st_dev);
  status.inode = static_cast<uint64_t>(info.st_ino);
  status.size = static_cast<uint64_t>(info.st_size);
  status.accessed_ns = nanoseconds(info.st_atim);
  status.modified_ns = nanoseconds(info.st_mtim);
  status.permissions = static_cast<uint32_t>(info.st_mode & 07777);
  status.owner = static_cast<uint32_t>(info.st_uid);
  status.group = static_cast<uint32_t>(info.st_gid);
  return status;
}

// The errors of a file system that cannot do what was asked at all, as opposed to failing at it:
// exFAT, FAT and NTFS through FUSE, sshfs and the like. (On Linux EOPNOTSUPP is ENOTSUP.)
bool unsupported(int error) { return error == EINVAL || error == ENOSYS || error == ENOTSUP; }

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

class PosixTargetFile final : public TargetFile {
 public:
  explicit PosixTargetFile(int fd) : fd_(fd) {}
  ~PosixTargetFile() override {
    if (fd_ >= 0) ::close(fd_);
  }
  PosixTargetFile(const PosixTargetFile&) = delete;
  PosixTargetFile& operator=(const PosixTargetFile&) = delete;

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
    if (::fchmod(fd_, mode) != 0) return false;
    // An access ACL replaces the group bits with its mask: set after the mode, it keeps the
    // source's. Attributes this process may not set (trusted.*, security.* without privilege)
    // or that the file system does not keep are left out; none widens access by its absence.
    for (const ExtendedAttribute& attribute : extended) {
      (void)::fsetxattr(fd_, attribute.name.c_str(), attribute.value.data(), attribute.value.size(),
                        0);
    }
    const timespec times[2] = {timespec_of(status.accessed_ns), timespec_of(status.modified_ns)};
    return ::futimens(fd_, times) == 0;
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
  uint64_t end_ = 0;
  uint64_t written_back_ = 0;  // where the stretch not yet handed to the disk starts
};

volatile std::sig_atomic_t interrupting_signal = 0;

extern "C" void note_interruption(int signal_number) { interrupting_signal = signal_number; }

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

// Whether standard output is a terminal, once no standard descriptor is left closed: the first
// thing the host does.
bool console_is_terminal() {
  open_closed_standard_descriptors();
  return ::isatty(STDOUT_FILENO) == 1;
}

class PosixHost final : public Host {
 public:
  PosixHost() : console_(console_is_terminal()) {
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
  }

  std::unique_ptr<SourceFile> open_source(const std::string& path) override {
    // O_NONBLOCK keeps a FIFO put in the file's place from hanging the open; for regular files
    // it changes nothing.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return nullptr;
    struct stat info = {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
      ::close(fd);
      return nullptr;
    }
    return std::make_unique<PosixSourceFile>(fd, status_from(info));
  }

  bool status_of(const std::string& path, FileStatus* status) override {
    struct stat info = {};
    if (::stat(path.c_str(), &info) != 0) return false;
    *status = status_from(info);
    return true;
  }

  std::unique_ptr<TargetFile> create_exclusive(const std::string& path) override {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    return std::make_unique<PosixTargetFile>(fd);
  }

  bool exists(const std::string& path) override {
    struct stat info = {};
    return ::lstat(path.c_str(), &info) == 0 || errno != ENOENT;
  }

  LinkResult link(const std::string& from, const std::string& to) override {
    if (::link(from.c_str(), to.c_str()) == 0) return LinkResult::kLinked;
    // EPERM: a file system without hard links (exFAT, FAT through FUSE), or the kernel's
    // protected_hardlinks refusing to link another user's file.
    return errno == EPERM || errno == EMLINK || unsupported(errno) ? LinkResult::kUnsupported
                                                                   : LinkResult::kFailed;
  }

  bool rename_no_replace(const std::string& from, const std::string& to) override {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
      return true;
    }
    if (!unsupported(errno)) return false;
    // A file system without RENAME_NOREPLACE: a hard link also refuses to replace.
    switch (link(from, to)) {
      case LinkResult::kLinked:
        if (::unlink(from.c_str()) == 0) return true;
        ::unlink(to.c_str());
        return false;
      case LinkResult::kFailed:
        return false;
      case LinkResult::kUnsupported:
        break;
    }
    // Neither (exFAT, FAT and NTFS through FUSE): look, then rename. Another process that
    // creates `to` in the moment between would have its file replaced. No call closes that gap
    // on such a file system, and the tool's own files there are guarded by the exclusive
    // creation of the temporary file, which any other run of the tool must pass first.
    struct stat info = {};
    if (::lstat(to.c_str(), &info) == 0 || errno != ENOENT) return false;
    return ::rename(from.c_str(), to.c_str()) == 0;
  }

  bool rename_replace(const std::string& from, const std::string& to) override {
    return ::rename(from.c_str(), to.c_str()) == 0;
  }

  bool remove_file(const std::string& path) override { return ::unlink(path.c_str()) == 0; }

  bool sync_directory(const std::string& directory_prefix) override {
    const std::string directory = directory_prefix.empty() ? "." : directory_prefix;
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = ::fsync(fd) == 0 || unsupported(errno);
    ::close(fd);
    return synced;
  }

  void find_files(const std::string& directory_prefix, const std::string& name_pattern,
                  std::vector<std::string>* names) override {
    const std::string directory = directory_prefix.empty() ? "." : directory_prefix;
    DIR* dir = ::opendir(directory.c_str());
    if (dir == nullptr) return;
    const size_t first = names->size();
    const int dir_fd = ::dirfd(dir);
    // One thread: readdir is safe, and readdir_r is deprecated.
    // cppcheck-suppress readdirCalled
    while (const dirent* entry = ::readdir(dir)) {
      const std::string_view name = entry->d_name;
      if (name.empty() || name[0] == '.' || !wildcard_match(name_pattern, name)) continue;
      bool regular = entry->d_type == DT_REG;
      if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
        struct stat info = {};
        regular = ::fstatat(dir_fd, entry->d_name, &info, 0) == 0 && S_ISREG(info.st_mode);
      }
      if (regular) names->emplace_back(name);
    }
    ::closedir(dir);
    std::sort(names->begin() + static_cast<std::ptrdiff_t>(first), names->end());
  }

  void print(std::string_view text) override { console_.print(text); }
  std::string shown_name(std::string_view name) override { return console_.shown_name(name); }
  void flush_console() override { console_.flush(); }

  int pending_signal() override { return interrupting_signal; }

 private:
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
