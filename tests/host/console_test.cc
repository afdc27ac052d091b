#include "host/console.h"

#include <gtest/gtest.h>

#include <string>

#include "convert/convert_file.h"
#include "convert/file_names.h"
#include "support/fake_host.h"
#include "support/wave_files.h"

namespace vorma {
namespace {

TEST(EscapeControls, WritesControlCharactersAsLsDoes) {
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
       "\\302\\2332J"},                                            // C1 CSI in UTF-8
      {"\xc3\xa4rger \xe6\x97\xa5", "\xc3\xa4rger \xe6\x97\xa5"},  // letters stay
      {"back\\slash", "back\\\\slash"},  // so that escapes read one way only
  };
  for (const Case& c : cases) EXPECT_EQ(escape_controls(c.name), c.shown) << c.shown;
}

TEST(EscapeControls, ATerminalSeesNamesEscapedAndAPipeTheBytes) {
  for (const bool terminal : {true, false}) {
    test::FakeHost host;
    host.terminal = terminal;
    host.files["a\nb.wav"] = {"not audio"};
    convert_file(host, file_names("", "a\nb.wav"));
    EXPECT_EQ(host.console, terminal ? "a\\nb.wav -> a\\nb.snd : \nNo wave file.\n"
                                     : "a\nb.wav -> a\nb.snd : \nNo wave file.\n");
  }
}

}  // namespace
}  // namespace vorma
