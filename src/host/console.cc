#include "host/console.h"

namespace vorma {

void Console::print(std::string_view text) const {
  (void)std::fwrite(text.data(), 1, text.size(), out_);
}

void Console::flush() const {
  if (is_terminal_) (void)std::fflush(out_);
}

}  // namespace vorma
