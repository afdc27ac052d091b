// SPDX-License-Identifier: Apache-2.0
#include "support/tool_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <stdexcept>

namespace vorma::test {

bool permissions_bind() {
  if (::geteuid() != 0) return true;
  const pid_t child = ::fork();
  // The drop is tried in a child because setuid cannot be undone. Exit 0 means both setgid and
  // setuid to nobody succeeded.
  if (child == 0) ::_exit(::setgid(kNobody) == 0 && ::setuid(kNobody) == 0 ? 0 : 1);
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

ToolProcess::ToolProcess(const std::string& binary, const std::string& directory,
                         const std::vector<std::string>& arguments, const ToolOptions& options) {
  int fds[2];
  if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
  (void)::fcntl(fds[0], F_SETPIPE_SZ, 4096);
  // Standard error to an unnamed file: a pipe the test reads only at the end could fill.
  char errors_name[] = "/tmp/vorma-errors-XXXXXX";
  errors_fd_ = ::mkstemp(errors_name);
  if (errors_fd_ < 0) throw std::runtime_error("mkstemp failed");
  (void)::unlink(errors_name);
  // execv wants mutable strings: point into copies of them.
  std::vector<std::string> words = {binary};
  words.insert(words.end(), arguments.begin(), arguments.end());
  // execv needs a null-terminated array, hence the extra nullptr slot. The pointers point into
  // `words`, which lives until the child calls execv.
  std::vector<char*> argv(words.size() + 1, nullptr);
  std::transform(words.begin(), words.end(), argv.begin(),
                 [](std::string& word) { return word.data(); });

  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    ::dup2(fds[1], STDOUT_FILENO);
    ::dup2(errors_fd_, STDERR_FILENO);
    ::close(fds[0]);
    ::close(fds[1]);
    ::close(errors_fd_);
    // The pipe's write end was closed just above, so closing STDOUT here leaves no writer, and
    // finish sees end of file at once.
    if (options.closed_standard_streams) {
      ::close(STDIN_FILENO);
      ::close(STDOUT_FILENO);
    }
    // No core file from a tool ended by SIGQUIT lands among the files a test compares.
    const rlimit no_core = {0, 0};
    (void)::setrlimit(RLIMIT_CORE, &no_core);
    // Start with the dispositions a shell would give.
    for (const int signal_number : {SIGINT, SIGTERM, SIGPIPE, SIGQUIT, SIGUSR1, SIGXFSZ})
      (void)std::signal(signal_number, SIG_DFL);
    // Groups are dropped before the gid, and the gid before the uid, because after setuid the
    // process can no longer change them. Exit codes 124, 126 and 127 tell a failed privilege drop,
    // chdir and exec apart.
    if (options.unprivileged && ::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
      ::_exit(124);
    }
    if (::chdir(directory.c_str()) != 0) ::_exit(126);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  output_fd_ = fds[0];
}

ToolProcess::~ToolProcess() {
  if (pid_ > 0) finish();
}

bool ToolProcess::writing_in(const std::string& directory) const {
  // Each entry under /proc/PID/fd is a symlink to a file the process holds open.
  const std::string fds = "/proc/" + std::to_string(pid_) + "/fd";
  DIR* listing = ::opendir(fds.c_str());
  if (listing == nullptr) return false;
  bool writing = false;
  // cppcheck-suppress readdirCalled
  while (const dirent* entry = ::readdir(listing)) {
    // readlink writes no terminating null, so only `length` bytes are used. The "." and ".."
    // entries fail it and are skipped.
    char target[4096];
    const std::string link = fds + "/" + entry->d_name;
    const ssize_t length = ::readlink(link.c_str(), target, sizeof target);
    if (length <= 0) continue;
    const std::string path(target, static_cast<size_t>(length));
    // A file without a name shows as "directory/#inode (deleted)".
    if (path.rfind(directory + "/", 0) == 0 &&
        (path.find("/#", directory.size()) != std::string::npos ||
         path.compare(path.size() - 4, 4, ".snd") == 0)) {
      writing = true;
    }
  }
  ::closedir(listing);
  return writing;
}

ToolExit ToolProcess::finish() {
  ToolExit result;
  char buffer[4096];
  ssize_t got = 0;
  // Output is drained before waitpid: with a one-page pipe, the child would block on a full pipe
  // and never exit.
  while ((got = ::read(output_fd_, buffer, sizeof buffer)) > 0) {
    result.output.append(buffer, static_cast<size_t>(got));
  }
  ::close(output_fd_);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  // The child wrote through the same open file description, so the offset sits at the end. pread
  // from offset 0 reads the whole file regardless.
  for (off_t at = 0; (got = ::pread(errors_fd_, buffer, sizeof buffer, at)) > 0; at += got) {
    result.errors.append(buffer, static_cast<size_t>(got));
  }
  ::close(errors_fd_);
  // This marks the process as reaped, so the destructor does not call finish a second time.
  pid_ = -1;
  // exit_status stays -1 when a signal ended the process, and signal stays 0 when it exited.
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

const std::string& vorma_binary() {
  static const std::string binary = VORMA_BINARY;
  return binary;
}

ToolExit run_vorma(const std::string& directory, const std::vector<std::string>& arguments,
                   const ToolOptions& options) {
  // The temporary's destructor runs after finish has cleared pid_, so it does nothing more.
  return ToolProcess(vorma_binary(), directory, arguments, options).finish();
}

}  // namespace vorma::test
