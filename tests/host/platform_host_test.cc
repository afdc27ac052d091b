// SPDX-License-Identifier: Apache-2.0
// The contract every host keeps, checked on the host this build is for.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "host/host.h"
#include "support/scratch_dir.h"

namespace vorma {
namespace {

using test::ScratchDir;

TEST(PlatformHost, NeverReplacesAnExistingFileButWhereAskedTo) {
  ScratchDir dir;
  Host& host = platform_host();
  const std::unique_ptr<Directory> in = host.open_directory(dir.prefix());
  ASSERT_NE(in, nullptr);
  dir.write("old", "old");
  dir.write("new", "new");
  // Created without a name, a file takes none that is taken.
  const std::unique_ptr<TargetFile> clash = host.create_exclusive(*in, "old");
  if (clash != nullptr) {
    EXPECT_TRUE(host.creates_unnamed(*in));
    EXPECT_FALSE(clash->publish());
  }
  EXPECT_FALSE(host.rename_no_replace(*in, "new", "old"));
  EXPECT_EQ(host.link(*in, "new", "old"), LinkResult::kFailed);
  EXPECT_EQ(dir.read("old"), "old");
  EXPECT_EQ(dir.read("new"), "new");
  EXPECT_TRUE(host.rename_no_replace(*in, "new", "fresh"));
  EXPECT_EQ(dir.read("fresh"), "new");
  EXPECT_FALSE(host.exists(*in, "new"));

  // A second name for the same file, then the one rename that replaces.
  ASSERT_EQ(host.link(*in, "fresh", "twin"), LinkResult::kLinked);
  FileStatus fresh;
  FileStatus twin;
  ASSERT_TRUE(host.status_of(*in, "fresh", &fresh));
  ASSERT_TRUE(host.status_of(*in, "twin", &twin));
  EXPECT_TRUE(same_file_unchanged(fresh, twin));
  FileStatus old;
  ASSERT_TRUE(host.status_of(*in, "old", &old));
  // Either name holding another file than the one named leaves both as they were.
  EXPECT_EQ(host.rename_replace(*in, "old", identity_of(twin), "fresh", identity_of(fresh)),
            Host::Replaced::kChanged);
  EXPECT_EQ(host.rename_replace(*in, "old", identity_of(old), "fresh", identity_of(old)),
            Host::Replaced::kChanged);
  EXPECT_EQ(dir.read("old"), "old");
  EXPECT_EQ(dir.read("fresh"), "new");
  EXPECT_EQ(host.rename_replace(*in, "old", identity_of(old), "fresh", identity_of(fresh)),
            Host::Replaced::kYes);
  EXPECT_EQ(dir.read("fresh"), "old");
  EXPECT_EQ(dir.read("twin"), "new");
  EXPECT_FALSE(host.exists(*in, "old"));
  ASSERT_TRUE(host.status_of(*in, "fresh", &fresh));
  EXPECT_FALSE(same_file_unchanged(fresh, twin));

  // A name is removed only while it holds the file named.
  EXPECT_FALSE(host.remove_file(*in, "fresh", identity_of(twin)));
  EXPECT_TRUE(host.exists(*in, "fresh"));
  EXPECT_TRUE(host.remove_file(*in, "fresh", identity_of(fresh)));
  EXPECT_FALSE(host.exists(*in, "fresh"));
  EXPECT_FALSE(host.remove_file(*in, "fresh", identity_of(fresh)));
  EXPECT_FALSE(host.status_of(*in, "fresh", &fresh));
  EXPECT_TRUE(host.sync_directory(*in));
}

TEST(PlatformHost, WritesSyncsAndReadsBack) {
  ScratchDir dir;
  Host& host = platform_host();
  const std::unique_ptr<Directory> in = host.open_directory(dir.prefix());
  ASSERT_NE(in, nullptr);
  auto target = host.create_exclusive(*in, "t");
  ASSERT_NE(target, nullptr);
  EXPECT_TRUE(target->append("hello ", 6));
  EXPECT_TRUE(target->append("world", 5));
  EXPECT_TRUE(target->sync());
  EXPECT_TRUE(target->close());
  // Where files are made without a name, none shows until the file is published.
  EXPECT_EQ(host.exists(*in, "t"), !host.creates_unnamed(*in));
  EXPECT_TRUE(target->publish());
  EXPECT_TRUE(target->named());
  EXPECT_EQ(dir.read("t"), "hello world");
  FileStatus named;
  ASSERT_TRUE(host.status_of(*in, "t", &named));
  EXPECT_TRUE(identity_of(named) == target->identity());

  auto source = host.open_source(*in, "t");
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->size(), 11u);
  char buffer[8] = {};
  EXPECT_EQ(source->read_at(6, buffer, sizeof buffer), 5);
  EXPECT_EQ(std::string(buffer, 5), "world");
  EXPECT_EQ(source->read_at(11, buffer, sizeof buffer), 0);
  FileStatus now;
  ASSERT_TRUE(host.status_of(*in, "t", &now));
  EXPECT_TRUE(same_file_unchanged(source->status(), now));
  EXPECT_EQ(host.open_source(*in, "missing"), nullptr);
  ASSERT_TRUE(dir.make_directory("d"));
  EXPECT_EQ(host.open_source(*in, "d"), nullptr);  // a directory is not a source
}

TEST(PlatformHost, KeepsTheTimesOfTheFileReplaced) {
  ScratchDir dir;
  Host& host = platform_host();
  const std::unique_ptr<Directory> in = host.open_directory(dir.prefix());
  ASSERT_NE(in, nullptr);
  dir.write("s", "source");
  auto source = host.open_source(*in, "s");
  ASSERT_NE(source, nullptr);
  FileStatus wanted = source->status();
  // A time both hosts keep exactly: Windows counts 100 ns ticks.
  wanted.accessed_ns = 1'500'000'000'123'456'700;
  wanted.modified_ns = 1'400'000'000'987'654'300;
  wanted.created_ns = 1'300'000'000'000'000'000;
  auto target = host.create_exclusive(*in, "t");
  ASSERT_NE(target, nullptr);
  EXPECT_TRUE(target->append("x", 1));
  EXPECT_TRUE(target->keep_attributes(wanted, source->extended_attributes()));
  EXPECT_TRUE(target->sync());
  EXPECT_TRUE(target->close());
  EXPECT_TRUE(target->publish());
  FileStatus kept;
  ASSERT_TRUE(host.status_of(*in, "t", &kept));
  EXPECT_EQ(kept.modified_ns, wanted.modified_ns);
  EXPECT_EQ(kept.accessed_ns, wanted.accessed_ns);
}

}  // namespace
}  // namespace vorma
