// SPDX-License-Identifier: Apache-2.0
#include "convert/file_names.h"

#include <gtest/gtest.h>

#include "host/path.h"

namespace vorma {
namespace {

TEST(FileNames, FollowThePatternAndTheMatchedName) {
  struct Case {
    const char* pattern;
    const char* name;
    const char* prefix;
    const char* source;
    const char* temporary;
    const char* backup;
  };
  const Case kCases[] = {
      {"*.wav", "m1.wav", "", "m1.wav", "m1.snd", "m1.voc"},
#ifdef _WIN32
      {"d:\\voice\\*.wav", "m1.wav", "d:\\voice\\", "d:\\voice\\m1.wav", "d:\\voice\\m1.snd",
       "d:\\voice\\m1.voc"},
      {"..\\*.wav", "a.wav", "..\\", "..\\a.wav", "..\\a.snd", "..\\a.voc"},
      {"c:*.wav", "a.wav", "c:", "c:a.wav", "c:a.snd", "c:a.voc"},
      {"c:*", "x", "c:", "c:x", "c:x.snd", "c:x.voc"},
      {"x\\y/*", "a.wav", "x\\y/", "x\\y/a.wav", "x\\y/a.snd", "x\\y/a.voc"},
#else
      // A colon is an ordinary character on POSIX: no drives there.
      {"b:*.wav", "b:side.wav", "", "b:side.wav", "b:side.snd", "b:side.voc"},
      {"q:*", "q:x", "", "q:x", "q:x.snd", "voc"},
      // Nor is a backslash a separator: a name holding "\\..\\" stays one name of this
      // directory, whoever chose it.
      {R"(0\..\..\rootcalls\*.wav)", R"(0\..\..\rootcalls\*.wav)", "", R"(0\..\..\rootcalls\*.wav)",
       R"(0\..\..\rootcalls\*.snd)", R"(0\..\..\rootcalls\*.voc)"},
      {"x\\y/*", "a.wav", "x\\y/", "x\\y/a.wav", "x\\y/a.snd", "x\\y/a.voc"},
      {"x/y\\*", "a.wav", "x/", "x/a.wav", "x/a.snd", "x/a.voc"},
#endif
      {"rec/in/*.wav", "a.wav", "rec/in/", "rec/in/a.wav", "rec/in/a.snd", "rec/in/a.voc"},
      {"*", "take.2.wav", "", "take.2.wav", "take.2.snd", "take.2.voc"},
      {"*", "memo", "", "memo", "memo.snd", "mvoc"},
      {"*", ".x", "", ".x", ".snd", ".x.voc"},  // the stem of a dot name is empty
      {"*", "m1.snd", "", "m1.snd", "m1.snd", "m1.voc"},
      {"*", "m1.voc", "", "m1.voc", "m1.snd", "m1.voc"},
      // Short names: the backup never eats into the directory part.
      {"ab/*", "x", "ab/", "ab/x", "ab/x.snd", "ab/x.voc"},
      {"ab/*", "xy", "ab/", "ab/xy", "ab/xy.snd", "ab/xy.voc"},
      {"ab/*", "xyz", "ab/", "ab/xyz", "ab/xyz.snd", "ab/voc"},
  };
  for (const Case& c : kCases) {
    const std::string_view prefix = directory_prefix(c.pattern);
    EXPECT_EQ(prefix, c.prefix) << c.pattern;
    const FileNames names = file_names(c.name);
    EXPECT_EQ(std::string(prefix) + names.source, c.source);
    EXPECT_EQ(std::string(prefix) + names.temporary, c.temporary) << names.source;
    EXPECT_EQ(std::string(prefix) + names.backup, c.backup) << names.source;
  }
}

}  // namespace
}  // namespace vorma
