// The console both hosts print to: standard output, through the C library's buffer.
#ifndef VORMA_HOST_CONSOLE_H_
#define VORMA_HOST_CONSOLE_H_

#include <cstdio>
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

}  // namespace vorma

#endif  // VORMA_HOST_CONSOLE_H_
