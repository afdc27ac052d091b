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

TEST(EscapeName, EveryConsoleLineShowsTheNameEscaped) {
  test::FakeHost host;
  host.files["a\nb.wav"] = {"not audio"};
  convert_file(host, test::here(), file_names("a\nb.wav"));
  EXPECT_EQ(host.console, "a\\nb.wav -> a\\nb.snd : \nNo wave file.\n");
}

}  // namespace
}  // namespace vorma
