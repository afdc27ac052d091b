// SPDX-License-Identifier: Apache-2.0
#include "host/retry.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace vorma {
namespace {

// An operation another process blocks for its first `busy_tries` tries; then it works, or, if
// `fails`, fails for good.
struct Blocked {
  explicit Blocked(int busy, bool fail = false) : busy_tries(busy), fails(fail) {}

  int busy_tries;
  bool fails;
  int tries = 0;
  std::vector<uint32_t> pauses;

  bool run() {
    return retry_while_busy([this] { return ++tries > busy_tries && !fails; },
                            [this] { return tries <= busy_tries; },
                            [this](uint32_t ms) { pauses.push_back(ms); });
  }
};

TEST(RetryWhileBusy, WaitsLongerEachTimeWhileTheFileIsHeld) {
  Blocked held(3);
  EXPECT_TRUE(held.run());
  EXPECT_EQ(held.tries, 4);
  EXPECT_EQ(held.pauses, (std::vector<uint32_t>{10, 20, 40}));
}

TEST(RetryWhileBusy, GivesUpAfterAboutASecond) {
  Blocked forever(1000);
  EXPECT_FALSE(forever.run());
  EXPECT_EQ(forever.pauses, (std::vector<uint32_t>{10, 20, 40, 80, 160, 320, 640}));
}

TEST(RetryWhileBusy, DoesNotWaitOnAFailureThatWaitingCannotCure) {
  Blocked refused(0, true);
  EXPECT_FALSE(refused.run());
  EXPECT_EQ(refused.tries, 1);
  EXPECT_TRUE(refused.pauses.empty());
}

}  // namespace
}  // namespace vorma
