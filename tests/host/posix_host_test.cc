// SPDX-License-Identifier: Apache-2.0
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>

#include "host/host.h"
#include "support/fake_host.h"
#include "support/scratch_dir.h"

namespace vorma {
namespace {

using test::ScratchDir;

TEST(PosixHost, FindsOnlyOrdinaryVisibleFiles) {
  ScratchDir dir;
  dir.write("a.wav", "a");
  dir.write("b.wav", "b");
  dir.write(".hidden.wav", "h");
  dir.write("other.txt", "o");
  ASSERT_EQ(::mkdir((dir / "c.wav").c_str(), 0755), 0);
  ASSERT_EQ(::mkfifo((dir / "f.wav").c_str(), 0644), 0);
  ASSERT_EQ(::symlink("a.wav", (dir / "link.wav").c_str()), 0);
  ASSERT_EQ(::symlink("c.wav", (dir / "dirlink.wav").c_str()), 0);

  // Appended after what the list holds, in byte order; no link, whatever it points to.
  NameList names;
  names.add("z.wav");
  const std::unique_ptr<Directory> in = platform_host().open_directory(dir.prefix());
  ASSERT_NE(in, nullptr);
  platform_host().find_files(*in, "*.wav", &names);
  EXPECT_EQ(test::names_in(names), (std::vector<std::string>{"z.wav", "a.wav", "b.wav"}));

  EXPECT_EQ(platform_host().open_directory(dir / "missing/"), nullptr);
}

// A walk enters the visible directories, never a link to one, and opens each only if it is
// still the directory it listed.
TEST(PosixHost, EntersOnlyTheDirectoriesItListed) {
  ScratchDir dir;
  for (const char* name : {"b", "a", ".hidden", "swapped"}) {
    ASSERT_EQ(::mkdir((dir / name).c_str(), 0755), 0);
  }
  dir.write("a/x.wav", "x");
  ASSERT_EQ(::symlink("a", (dir / "link").c_str()), 0);
  dir.write("file", "f");
  Host& host = platform_host();
  const std::unique_ptr<Directory> top = host.open_directory(dir.prefix());
  NameList subdirectories;
  host.find_subdirectories(*top, &subdirectories);
  EXPECT_EQ(test::names_in(subdirectories), (std::vector<std::string>{"a", "b", "swapped"}));

  const std::unique_ptr<Directory> a =
      host.open_subdirectory(*top, "a", subdirectories.identity(0));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->prefix(), dir.prefix() + "a/");
  EXPECT_TRUE(host.is_ordinary_file(*a, "x.wav"));
  // Swapped since the listing: for a link to a listed directory, and for another directory.
  ASSERT_EQ(::rmdir((dir / "swapped").c_str()), 0);
  ASSERT_EQ(::symlink("a", (dir / "swapped").c_str()), 0);
  EXPECT_EQ(host.open_subdirectory(*top, "swapped", subdirectories.identity(2)), nullptr);
  ASSERT_EQ(::rename((dir / "a").c_str(), (dir / "a2").c_str()), 0);
  ASSERT_EQ(::rename((dir / "b").c_str(), (dir / "a").c_str()), 0);
  EXPECT_EQ(host.open_subdirectory(*top, "a", subdirectories.identity(0)), nullptr);
}

TEST(PosixHost, KeepsOwnerGroupModeAndAttributesButNeverGrantsMore) {
  ScratchDir dir;
  Host& host = platform_host();
  const uint32_t me = ::geteuid();
  const uint32_t my_group = ::getegid();
  struct Case {
    uint32_t owner, group, mode;  // the source's
    uint32_t kept_owner, kept_group, kept_mode;
  };
  // Root keeps every owner and group, and with them set-uid and set-gid. Anyone else keeps
  // their own, and where the group is one they do not belong to (root's, here), the new file
  // gets their own group with no group bits and no set-gid.
  const std::vector<Case> cases =
      me == 0 ? std::vector<Case>{{65534, 65534, 0600, 65534, 65534, 0600},
                                  {65534, 65534, 04755, 65534, 65534, 04755},
                                  {0, 65534, 02750, 0, 65534, 02750},
                                  {me, my_group, 0777, me, my_group, 0777}}
              : std::vector<Case>{{me, my_group, 0604, me, my_group, 0604},
                                  {me, 0, 02775, me, my_group, 0705}};
  const std::unique_ptr<Directory> in = host.open_directory(dir.prefix());
  ASSERT_NE(in, nullptr);
  dir.write("s", "source");
  ASSERT_EQ(::setxattr((dir / "s").c_str(), "user.comment", "take 2", 6, 0), 0);
  auto source = host.open_source(*in, "s");
  ASSERT_NE(source, nullptr);
  const std::vector<ExtendedAttribute> extended = source->extended_attributes();
  for (const Case& c : cases) {
    const std::string name = std::to_string(c.mode) + "-" + std::to_string(c.owner);
    const std::string path = dir / name;
    auto target = host.create_exclusive(*in, name);
    ASSERT_NE(target, nullptr);
    FileStatus status = source->status();
    status.owner = c.owner;
    status.group = c.group;
    status.permissions = c.mode;
    EXPECT_TRUE(target->keep_attributes(status, extended));
    ASSERT_TRUE(target->publish());
    struct stat info = {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, c.kept_owner) << path;
    EXPECT_EQ(info.st_gid, c.kept_group) << path;
    EXPECT_EQ(info.st_mode & 07777, c.kept_mode) << path;  // whatever the umask
    char value[16] = {};
    EXPECT_EQ(::getxattr(path.c_str(), "user.comment", value, sizeof value), 6);
    EXPECT_STREQ(value, "take 2");
  }
}

}  // namespace
}  // namespace vorma
