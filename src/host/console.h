// SPDX-License-Identifier: Apache-2.0
// The console both hosts print to: standard output, through the C library's buffer.
#ifndef VORMA_HOST_CONSOLE_H_
#define VORMA_HOST_CONSOLE_H_

#include <cstdio>
#include <string>
#include <string_view>

namespace vorma {

class Console {
 public:
  // Where standard output and standard error go.
  struct Streams {
    bool output_is_terminal = false;
    bool errors_is_terminal = false;
    bool same_terminal = false;  // both are one terminal
  };
  explicit Console(Streams streams) : out_(stdout), streams_(streams) {}

  // Writes text, buffered. Best effort: a closed or full console must not stop a conversion.
  void print(std::string_view text) const;
  // Pushes buffered text out where a person watches it (a terminal); a pipe or a file gets it
  // all by the end anyway, in fewer writes.
  void flush() const;
  // Writes one line to standard error, after the text printed so far.
  void print_error(std::string_view line) const;
  // Whether a progress line on standard error is seen by a person and lands in no log:
  // standard error is a terminal, and standard output is not that terminal, or prints little
  // there (`quiet`).
  bool progress_wanted(bool quiet) const {
    return streams_.errors_is_terminal && (quiet || !streams_.same_terminal);
  }
  // Redraws the progress line on standard error; an empty `line` clears it.
  static void draw_progress(std::string_view line);

 private:
  std::FILE* out_;
  Streams streams_;
};

// `name` as the console shows it, on a terminal and in a log alike, so that one file is always
// one line and reads the same everywhere: control characters (C0, DEL, C1, a raw CSI byte
// among them) written as ls writes them (\n, \t, \r, \a, \b, \f, \v, or \ooo in octal), bytes
// that are not UTF-8 as \ooo, and the line and paragraph separators (U+2028, U+2029) and
// every invisible format character of Unicode (those that reorder text, U+200B to U+200F,
// U+FEFF, U+00AD ...) as \uXXXX. Where '\' is not a path separator (`double_backslashes`, POSIX),
// a backslash is doubled, so that the escapes read one way only. Every other character,
// letters of any script included, stays as it is.
std::string escape_name(std::string_view name, bool double_backslashes);

}  // namespace vorma

#endif  // VORMA_HOST_CONSOLE_H_
