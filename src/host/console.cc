// SPDX-License-Identifier: Apache-2.0
#include "host/console.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace vorma {

void Console::print(std::string_view text) const {
  (void)std::fwrite(text.data(), 1, text.size(), out_);
}

void Console::flush() const {
  if (streams_.output_is_terminal) (void)std::fflush(out_);
}

void Console::print_error(std::string_view line) const {
  (void)std::fflush(out_);
  (void)std::fwrite(line.data(), 1, line.size(), stderr);
  (void)std::fflush(stderr);
}

void Console::draw_progress(std::string_view line) {
  // Back to the line's start, the new text, then the rest of the old line erased.
  (void)std::fputc('\r', stderr);
  (void)std::fwrite(line.data(), 1, line.size(), stderr);
  (void)std::fputs("\x1b[K", stderr);
  (void)std::fflush(stderr);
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

// The characters a name shows as \uXXXX (\UXXXXXXXX beyond the first plane): the line and
// paragraph separators, which many readers take as a new line; every format character of
// Unicode (its category Cf): the controls that reorder text, and the invisible marks (soft
// hyphen, zero-width space and joiners, byte order mark, tags ...); and every other code point
// Unicode says to draw as nothing (Default_Ignorable_Code_Point: the combining grapheme joiner,
// Hangul fillers, Khmer inherent vowels, variation selectors, and the planes' reserved ones).
// Any of them would make two names look alike.
struct Range {
  uint32_t first;
  uint32_t last;
};
constexpr Range kShownAsCodes[] = {
    {0x00AD, 0x00AD},   {0x034F, 0x034F},   {0x0600, 0x0605},   {0x061C, 0x061C},
    {0x06DD, 0x06DD},   {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},
    {0x115F, 0x1160},   {0x17B4, 0x17B5},   {0x180B, 0x180F},   {0x200B, 0x200F},
    {0x2028, 0x202E},   {0x2060, 0x206F},   {0x3164, 0x3164},   {0xFE00, 0xFE0F},
    {0xFEFF, 0xFEFF},   {0xFFA0, 0xFFA0},   {0xFFF0, 0xFFFB},   {0x110BD, 0x110BD},
    {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A},
    {0xE0000, 0xE0FFF},
};

bool shown_as_code(uint32_t code_point) {
  return std::any_of(std::begin(kShownAsCodes), std::end(kShownAsCodes), [code_point](Range range) {
    return code_point >= range.first && code_point <= range.last;
  });
}

void append_code(uint32_t code_point, std::string* shown) {
  static constexpr std::string_view kHex = "0123456789ABCDEF";
  const bool wide = code_point > 0xFFFF;
  *shown += wide ? "\\U" : "\\u";
  for (int shift = wide ? 28 : 12; shift >= 0; shift -= 4)
    *shown += kHex[(code_point >> shift) & 0xF];
}

}  // namespace

std::string escape_name(std::string_view name, bool double_backslashes) {
  static constexpr std::string_view kLetters = "abtnvfr";  // \a (7) to \r (13)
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
    } else if (shown_as_code(code_point)) {
      append_code(code_point, &shown);
      i += length;
    } else {
      shown.append(name.substr(i, length));
      i += length;
    }
  }
  return shown;
}

}  // namespace vorma
