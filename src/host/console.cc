#include "host/console.h"

namespace vorma {

void Console::print(std::string_view text) const {
  (void)std::fwrite(text.data(), 1, text.size(), out_);
}

std::string Console::shown_name(std::string_view name) const {
  return is_terminal_ ? escape_controls(name) : std::string(name);
}

std::string escape_controls(std::string_view name) {
  static constexpr std::string_view kLetters = "abtnvfr";  // \a (7) to \r (13)
  const auto append_octal = [](unsigned char byte, std::string* shown) {
    *shown += '\\';
    *shown += static_cast<char>('0' + (byte >> 6));
    *shown += static_cast<char>('0' + ((byte >> 3) & 7));
    *shown += static_cast<char>('0' + (byte & 7));
  };
  std::string shown;
  for (size_t i = 0; i < name.size(); ++i) {
    const auto byte = static_cast<unsigned char>(name[i]);
    if (byte == '\\') {
      shown += "\\\\";
    } else if (byte >= 7 && byte <= 13) {
      shown += '\\';
      shown += kLetters[byte - 7];
    } else if (byte < 0x20 || byte == 0x7F) {
      append_octal(byte, &shown);
    } else if (byte == 0xC2 && i + 1 < name.size() &&
               (static_cast<unsigned char>(name[i + 1]) & 0xE0) == 0x80) {
      // A C1 control (U+0080 to U+009F) in UTF-8: 0xC2, then a byte from 0x80 to 0x9F.
      append_octal(byte, &shown);
      append_octal(static_cast<unsigned char>(name[++i]), &shown);
    } else {
      shown += name[i];
    }
  }
  return shown;
}

void Console::flush() const {
  if (is_terminal_) (void)std::fflush(out_);
}

}  // namespace vorma
