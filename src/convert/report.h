// SPDX-License-Identifier: Apache-2.0
// Console lines that name a file: every name is shown with its directory, as the host shows it.
// A file's fate goes to standard output in the tool's own words; when it failed, one more line
// goes to standard error in the form GNU tools use, with the system's reason.
#ifndef VORMA_CONVERT_REPORT_H_
#define VORMA_CONVERT_REPORT_H_

#include <string>
#include <string_view>

#include "host/host.h"

namespace vorma {

// The file `name` of `directory` as the console shows it.
inline std::string shown(Host& host, const Directory& directory, const std::string& name) {
  return host.shown_name(directory.path_of(name));
}

// Prints `before`, the file `name` of `directory` as the console shows it, and `after`.
inline void report(Host& host, const Directory& directory, std::string_view before,
                   const std::string& name, std::string_view after) {
  host.print(before);
  host.print(shown(host, directory, name));
  host.print(after);
}

// Prints "vorma: PATH: WHAT" on standard error, `path` as the console shows it, and ": REASON"
// where `reason` is not empty.
inline void report_error_at(Host& host, std::string_view path, std::string_view what,
                            std::string_view reason = {}) {
  std::string line = "vorma: ";
  line += host.shown_name(path);
  line += ": ";
  line += what;
  if (!reason.empty()) {
    line += ": ";
    line += reason;
  }
  line += '\n';
  host.print_error(line);
}

// The same line for the file `name` of `directory`: why it was left alone.
inline void report_error(Host& host, const Directory& directory, const std::string& name,
                         std::string_view what, std::string_view reason = {}) {
  report_error_at(host, directory.path_of(name), what, reason);
}

// A failure of the file `source` of `directory`: its message on the console,
// "<before><name><after>", and its line on standard error, "<what>: <reason>".
inline void report_failure(Host& host, const Directory& directory, const std::string& source,
                           std::string_view before, const std::string& name, std::string_view after,
                           std::string_view what, std::string_view reason = {}) {
  report(host, directory, before, name, after);
  report_error(host, directory, source, what, reason);
}

// The outcome line of a file whose work a signal stopped: it is left as it was.
inline void report_interrupted(Host& host) { host.print("Interrupted: left as it was.\n"); }

}  // namespace vorma

#endif  // VORMA_CONVERT_REPORT_H_
