// SPDX-License-Identifier: Apache-2.0
#include "driver/outcomes.h"

#include <gtest/gtest.h>

namespace vorma {
namespace {

// An interrupted run counts what it left as it was; a directory it could not enter counts as a
// failure, though it was never a file found, and counts no file left.
TEST(Outcomes, AnInterruptedSummaryCountsTheFilesLeftAsTheyWere) {
  Outcomes outcomes;
  outcomes.found = 5;
  outcomes.add(ConvertResult::kConverted, 0);
  outcomes.add(ConvertResult::kInterrupted, 0);
  EXPECT_EQ(outcomes.summary(false, false, 0.5, "SIGINT"),
            "vorma: interrupted by SIGINT: 1 converted, 0 left alone, 0 failed, 4 left as they "
            "were in 0.50 s");
  Outcomes walked;
  walked.found = 1;
  walked.add(ConvertResult::kConverted, 0);
  ++walked.failed;  // a directory not entered
  EXPECT_EQ(walked.summary(false, false, 0.5, "SIGTERM"),
            "vorma: interrupted by SIGTERM: 1 converted, 0 left alone, 1 failed in 0.50 s");
  EXPECT_EQ(walked.exit_status(), 1);
}

}  // namespace
}  // namespace vorma
