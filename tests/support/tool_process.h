// SPDX-License-Identifier: Apache-2.0
// Runs the built tool as a child process in a given directory, with its standard output read
// through a pipe of one page: a tool whose output is not read stops after a few thousand dots,
// which holds a conversion of a few MB mid-file.
#ifndef VORMA_TESTS_SUPPORT_TOOL_PROCESS_H_
#define VORMA_TESTS_SUPPORT_TOOL_PROCESS_H_

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vorma::test {

struct ToolExit {
  std::string output;    // all of standard output
  std::string errors;    // all of standard error
  int exit_status = -1;  // when it exited
  int signal = 0;        // when a signal ended it
};

struct ToolOptions {
  // Run as an unprivileged user (nobody) when the tests run as root, so that file permissions
  // bind the tool.
  bool unprivileged = false;
  // Start the tool with standard input and output closed (its output is then not read).
  bool closed_standard_streams = false;
};

// The user and group ToolOptions::unprivileged runs the tool as, when the tests run as root.
constexpr uid_t kNobody = 65534;

// True if ToolOptions::unprivileged makes permissions bind the tool: the tests do not run as
// root, or can drop to nobody.
bool permissions_bind();

class ToolProcess {
 public:
  // Starts `binary` with `arguments` in `directory`.
  ToolProcess(const std::string& binary, const std::string& directory,
              const std::vector<std::string>& arguments, const ToolOptions& options = {});
  ~ToolProcess();
  ToolProcess(const ToolProcess&) = delete;
  ToolProcess& operator=(const ToolProcess&) = delete;

  pid_t pid() const { return pid_; }
  // Whether the process holds a PCM file of `directory` open (a .snd file, or one that has no
  // name yet): it is converting a file there.
  bool writing_in(const std::string& directory) const;
  // Reads standard output to its end and waits for the process.
  ToolExit finish();

 private:
  pid_t pid_ = -1;
  int output_fd_ = -1;
  int errors_fd_ = -1;  // a file standard error goes to, read at the end
};

// The tool under test (the binary this build made), run to its end.
ToolExit run_vorma(const std::string& directory, const std::vector<std::string>& arguments,
                   const ToolOptions& options = {});

// The path of that binary.
const std::string& vorma_binary();

}  // namespace vorma::test

#endif  // VORMA_TESTS_SUPPORT_TOOL_PROCESS_H_
