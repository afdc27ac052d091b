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
  // `is_terminal`: whether a person watches the output as it comes.
  explicit Console(bool is_terminal) : out_(stdout), is_terminal_(is_terminal) {}

  // Writes text, buffered. Best effort: a closed or full console must not stop a conversion.
  void print(std::string_view text) const;
  // Pushes buffered text out where a person watches it (a terminal); a pipe or a file gets it
  // all by the end anyway, in fewer writes.
  void flush() const;

 private:
  std::FILE* out_;
  bool is_terminal_;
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
