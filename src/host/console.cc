// SPDX-License-Identifier: Apache-2.0
#include "host/console.h"

#include <cstdint>

namespace vorma {

void Console::print(std::string_view text) const {
  (void)std::fwrite(text.data(), 1, text.size(), out_);
}

void Console::flush() const {
  if (is_terminal_) (void)std::fflush(out_);
}

namespace {

void append_octal(unsigned char byte, std::string* shown) {
  *shown += '\\';
  *shown += static_cast<char>('0' + (byte >> 6));
  *shown += static_cast<char>('0' + ((byte >> 3) & 7));
  *shown += static_cast<char>('0' + (byte & 7));
}

// The length of the well-formed UTF-8 character of two to four bytes at the start of `text`,
// and its code point; 0 if the bytes there are not one (overlong forms and surrogates
// included).
size_t utf8_character(std::string_view text, uint32_t* code_point) {
  const auto lead = static_cast<unsigned char>(text[0]);
  size_t length = 0;
  uint32_t value = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07u;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[i]);
    if ((next & 0xC0) != 0x80) return 0;
    value = (value << 6) | (next & 0x3Fu);
  }
  const bool overlong = (length == 3 && value < 0x800) || (length == 4 && value < 0x10000);
  if (overlong || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) return 0;
  *code_point = value;
  return length;
}

bool reorders_text(uint32_t code_point) {
  return (code_point >= 0x202A && code_point <= 0x202E) ||
         (code_point >= 0x2066 && code_point <= 0x2069);
}

}  // namespace

std::string escape_name(std::string_view name, bool double_backslashes) {
  static constexpr std::string_view kLetters = "abtnvfr";  // \a (7) to \r (13)
  static constexpr std::string_view kHex = "0123456789ABCDEF";
  std::string shown;
  shown.reserve(name.size());
  for (size_t i = 0; i < name.size();) {
    const auto byte = static_cast<unsigned char>(name[i]);
    if (byte < 0x80) {
      if (byte == '\\' && double_backslashes) {
        shown += "\\\\";
      } else if (byte >= 7 && byte <= 13) {
        shown += '\\';
        shown += kLetters[byte - 7];
      } else if (byte < 0x20 || byte == 0x7F) {
        append_octal(byte, &shown);
      } else {
        shown += name[i];
      }
      ++i;
      continue;
    }
    uint32_t code_point = 0;
    const size_t length = utf8_character(name.substr(i), &code_point);
    if (length == 0 || code_point <= 0x9F) {
      // Not UTF-8, or a C1 control in it: each byte in octal.
      for (const size_t end = i + (length == 0 ? 1 : length); i < end; ++i) {
        append_octal(static_cast<unsigned char>(name[i]), &shown);
      }
    } else if (reorders_text(code_point)) {
      shown += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4) shown += kHex[(code_point >> shift) & 0xF];
      i += length;
    } else {
      shown.append(name.substr(i, length));
      i += length;
    }
  }
  return shown;
}

}  // namespace vorma
