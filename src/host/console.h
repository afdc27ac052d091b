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
  // A file name as the console shows it: escaped (escape_controls) where a person watches, so
  // that no name moves the cursor or speaks to the terminal; byte for byte where the output is
  // a file or a pipe.
  std::string shown_name(std::string_view name) const;
  // Pushes buffered text out where a person watches it (a terminal); a pipe or a file gets it
  // all by the end anyway, in fewer writes.
  void flush() const;

 private:
  std::FILE* out_;
  bool is_terminal_;
};

// `name` with its control characters (C0, DEL and, in UTF-8, C1) written as escapes, as ls
// shows them: \n, \t, \r, \a, \b, \f, \v, or \ooo in octal; and each backslash doubled, so
// that the escapes cannot be mistaken for parts of the name. Other bytes stay as they are.
std::string escape_controls(std::string_view name);

}  // namespace vorma

#endif  // VORMA_HOST_CONSOLE_H_
