// SPDX-License-Identifier: Apache-2.0
// Console text held back, to be shown later or not at all.
#ifndef VORMA_DRIVER_HELD_CONSOLE_H_
#define VORMA_DRIVER_HELD_CONSOLE_H_

#include <string>
#include <string_view>
#include <utility>

#include "host/host_wrapper.h"

namespace vorma {

// A host whose console text is held back, to be printed once the files before it are done, and
// once what it says is true. Standard error and everything else go through.
class HeldConsole final : public HostWrapper {
 public:
  explicit HeldConsole(Host* host) : HostWrapper(host) {}
  // Grows the held text by an eighth at a time rather than doubling it: in a deep tree one
  // file's line, which carries its path twice, can take megabytes.
  void print(std::string_view text) override {
    if (text_.capacity() - text_.size() < text.size()) {
      std::string grown;  // reserved from nothing, a string takes exactly what it is asked
      grown.reserve(text_.size() + text.size() + text_.size() / 8 + 64);
      grown += text_;
      text_.swap(grown);
    }
    text_.append(text);
  }
  void flush_console() override {}
  std::string take_text() { return std::move(text_); }

 private:
  std::string text_;
};

// A file's text as --quiet shows it: nothing for a file that was converted (or restored), else
// its line and its messages without the dots. A file's text is its line, which ends in the
// only raw line feed of a shown name, then the dots, then the outcome.
inline std::string quiet_text(std::string_view text, bool converted) {
  if (converted) return {};
  const size_t line_end = text.find('\n');
  if (line_end == std::string_view::npos) return std::string(text);
  size_t outcome = line_end + 1;
  while (outcome < text.size() && text[outcome] == '.') ++outcome;
  std::string quiet(text.substr(0, line_end + 1));
  quiet.append(text.substr(outcome));
  return quiet;
}

}  // namespace vorma

#endif  // VORMA_DRIVER_HELD_CONSOLE_H_
