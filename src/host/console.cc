#include "host/console.h"

#include <cstdio>

namespace vorma {

void Console::print(std::string_view text) {
  (void)std::fwrite(text.data(), 1, text.size(), stdout);
}

void Console::flush() {
  if (is_terminal_) (void)std::fflush(stdout);
}

}  // namespace vorma
