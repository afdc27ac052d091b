// SPDX-License-Identifier: Apache-2.0
#include "host/wildcard.h"

#include <gtest/gtest.h>

namespace vorma {
namespace {

// The whole name must match, not a prefix or a part: "m1.wav.bak" and "m1.wa" both fail, while
// "*.*" takes "memo", which has no dot.
TEST(WildcardMatch, FollowsStarAndQuestionMark) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  };
  // A * may stand for an empty run, as "**x" against "x" and "take*" against "take" show, and a ?
  // for exactly one character; an empty pattern matches no non-empty name.
  const Case kCases[] = {
      {"*.wav", "m1.wav", true},
      {"*.wav", ".wav", true},
      {"*.wav", "m1.wav.bak", false},
      {"*.wav", "M1.WAV", false},  // case counts on this host
      {"m?.wav", "m1.wav", true},
      {"m?.wav", "m.wav", false},
      {"m?.wav", "m12.wav", false},
      {"*", "anything", true},
      {"*.*", "memo", true},  // as on Windows consoles
      {"*.*", "take.2.wav", true},
      {"a*b*c", "aXbYbZc", true},
      {"a*b*c", "aXbYbZ", false},
      {"**x", "x", true},
      {"take*", "take", true},  // a trailing * matches nothing too
      {"*.wav*", "a.wav", true},
      {"a*", "b", false},
      {"m1.wav", "m1.wav", true},
      {"m1.wav", "m1.wa", false},
      {"", "x", false},
      // ? is one character, however many bytes UTF-8 gives it.
      {"?rger.wav", "\xc3\xa4rger.wav", true},
      {"??rger.wav", "\xc3\xa4rger.wav", false},
      {"*?\xc3\xa4", "x\xc3\xa4", true},
      {"*??", "\xe6\x97\xa5", false},
      {"m?.wav", "m\xe6\x97\xa5.wav", true},
  };
  // The pattern and the name go into the failure message, since the loop gives no case number.
  for (const Case& c : kCases) {
    EXPECT_EQ(wildcard_match(c.pattern, c.name), c.matches) << c.pattern << " ~ " << c.name;
  }
}

// Only * and ? make a pattern; any other name is taken literally.
TEST(HasWildcard, IsStarOrQuestionMark) {
  EXPECT_TRUE(has_wildcard("*.wav"));
  EXPECT_TRUE(has_wildcard("m?.wav"));
  EXPECT_FALSE(has_wildcard("m1.wav"));
}

}  // namespace
}  // namespace vorma
