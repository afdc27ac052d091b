// SPDX-License-Identifier: Apache-2.0
#include "host/console.h"

#include <gtest/gtest.h>

#include <string>

#include "convert/convert_file.h"
#include "convert/file_names.h"
#include "support/fake_host.h"
#include "support/wave_files.h"

namespace vorma {
namespace {

TEST(EscapeName, OneNameIsOneLineThatReadsOneWay) {
  struct Case {
    std::string name;
    std::string shown;
  };
  const Case cases[] = {
      {"m1.wav", "m1.wav"},
      {"a\nb.wav", "a\\nb.wav"},        // a newline cannot start a false line
      {"\x1b[2J.wav", "\\033[2J.wav"},  // nor an escape sequence clear the screen
      {"t\ta\rb\a\b\v\f", R"(t\ta\rb\a\b\v\f)"},
      {std::string("z\0\x01\x7f", 4), R"(z\000\001\177)"},
      {"\xc2\x9b"
       "2J",
       "\\302\\2332J"},  // C1 CSI in UTF-8
      {"\x9b"
       "2J.wav",
       "\\2332J.wav"},                      // the same as a raw byte, which is no UTF-8
      {"caf\xe9.wav", "caf\\351.wav"},      // Latin-1, no UTF-8 either
      {"\xe0\x80\xaf", R"(\340\200\257)"},  // an overlong '/'
      {"\xed\xa0\x80", R"(\355\240\200)"},  // a surrogate
      // A right-to-left override, which the test must hold to show it escaped.
      {"gnp\xe2\x80\xae.wav", "gnp\\u202E.wav"},  // NOLINT(misc-misleading-bidirectional)
      {"\xe2\x81\xa6x\xe2\x81\xa9", R"(\u2066x\u2069)"},
      {"\xc3\xa4rger \xe6\x97\xa5 \xf0\x9f\x8e\xb5", "\xc3\xa4rger \xe6\x97\xa5 \xf0\x9f\x8e\xb5"},
      {"back\\slash", "back\\\\slash"},  // so that escapes read one way only
  };
  for (const Case& c : cases) EXPECT_EQ(escape_name(c.name, true), c.shown) << c.shown;
  // Where '\\' separates directories it stays single.
  EXPECT_EQ(escape_name("d:\\voice\\a\nb.wav", false), "d:\\voice\\a\\nb.wav");
}

// UTF-8 of `code_point`, written out here rather than taken from the code under test.
std::string utf8(uint32_t code_point) {
  std::string bytes;
  if (code_point < 0x80) {
    bytes += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    bytes += static_cast<char>(0xC0 | (code_point >> 6));
    bytes += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    bytes += static_cast<char>(0xE0 | (code_point >> 12));
    bytes += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    bytes += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    bytes += static_cast<char>(0xF0 | (code_point >> 18));
    bytes += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    bytes += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    bytes += static_cast<char>(0x80 | (code_point & 0x3F));
  }
  return bytes;
}

// Each escaped range at its first and last character, and the characters just outside it,
// which print as they stand.
TEST(EscapeName, ShowsSeparatorsAndEveryInvisibleCharacterAsCodes) {
  struct Range {
    uint32_t first;
    uint32_t last;
    const char* first_shown;
    const char* last_shown;
  };
  const Range ranges[] = {
      {0x00AD, 0x00AD, "\\u00AD", "\\u00AD"},  // soft hyphen
      {0x034F, 0x034F, "\\u034F", "\\u034F"},  // combining grapheme joiner
      {0x0600, 0x0605, "\\u0600", "\\u0605"},  // Arabic number signs
      {0x061C, 0x061C, "\\u061C", "\\u061C"},  // Arabic letter mark
      {0x06DD, 0x06DD, "\\u06DD", "\\u06DD"},
      {0x070F, 0x070F, "\\u070F", "\\u070F"},
      {0x0890, 0x0891, "\\u0890", "\\u0891"},
      {0x08E2, 0x08E2, "\\u08E2", "\\u08E2"},
      {0x115F, 0x1160, "\\u115F", "\\u1160"},  // Hangul choseong and jungseong fillers
      {0x17B4, 0x17B5, "\\u17B4", "\\u17B5"},  // Khmer inherent vowels
      {0x180B, 0x180F, "\\u180B", "\\u180F"},  // Mongolian variation selectors, vowel separator
      {0x200B, 0x200F, "\\u200B", "\\u200F"},  // zero width space to RLM
      {0x2028, 0x202E, "\\u2028", "\\u202E"},  // separators, embeddings, overrides
      {0x2060, 0x206F, "\\u2060", "\\u206F"},  // word joiner to the deprecated formats
      {0x3164, 0x3164, "\\u3164", "\\u3164"},  // Hangul filler
      {0xFE00, 0xFE0F, "\\uFE00", "\\uFE0F"},  // variation selectors
      {0xFEFF, 0xFEFF, "\\uFEFF", "\\uFEFF"},  // byte order mark
      {0xFFA0, 0xFFA0, "\\uFFA0", "\\uFFA0"},  // halfwidth Hangul filler
      {0xFFF0, 0xFFFB, "\\uFFF0", "\\uFFFB"},  // reserved, interlinear annotation
      {0x110BD, 0x110BD, "\\U000110BD", "\\U000110BD"},
      {0x110CD, 0x110CD, "\\U000110CD", "\\U000110CD"},
      {0x13430, 0x1343F, "\\U00013430", "\\U0001343F"},
      {0x1BCA0, 0x1BCA3, "\\U0001BCA0", "\\U0001BCA3"},
      {0x1D173, 0x1D17A, "\\U0001D173", "\\U0001D17A"},
      {0xE0000, 0xE0FFF, "\\U000E0000",
       "\\U000E0FFF"},  // tags, variation selectors supplement, reserved
  };
  for (const Range& range : ranges) {
    EXPECT_EQ(escape_name("a" + utf8(range.first) + "b", true),
              std::string("a") + range.first_shown + "b");
    EXPECT_EQ(escape_name("a" + utf8(range.last) + "b", true),
              std::string("a") + range.last_shown + "b");
    for (const uint32_t outside : {range.first - 1, range.last + 1}) {
      // C1 controls below U+00AD are escaped in octal; the rest print as they stand.
      if (outside <= 0x9F) continue;
      EXPECT_EQ(escape_name(utf8(outside), true), utf8(outside)) << std::hex << outside;
    }
  }
  // The last C1 control and the first character after it.
  EXPECT_EQ(escape_name(utf8(0x9F), true), "\\302\\237");
  EXPECT_EQ(escape_name(utf8(0xA0), true), utf8(0xA0));
}

TEST(EscapeName, EveryConsoleLineShowsTheNameEscaped) {
  test::FakeHost host;
  host.files["a\nb.wav"] = {"not audio"};
  convert_file(host, test::here(), file_names("a\nb.wav"));
  EXPECT_EQ(host.console, "a\\nb.wav -> a\\nb.snd : \nNo wave file.\n");
}

}  // namespace
}  // namespace vorma
