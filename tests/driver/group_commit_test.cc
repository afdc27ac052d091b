// SPDX-License-Identifier: Apache-2.0
// Group commit must be invisible: the same console text and the same files as converting one
// file at a time, with the syncs of a window started before the first is waited for.
#include "driver/group_commit.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "convert/convert_file.h"
#include "convert/file_names.h"
#include "host/host.h"
#include "support/console_text.h"
#include "support/fake_host.h"
#include "support/faulty_host.h"
#include "support/scratch_dir.h"
#include "support/wave_files.h"

namespace vorma {
namespace {

using test::alaw_file;
using test::codes_sequence;
using test::FakeHost;

TEST(GroupCommit, StartsEverySyncOfAWindowBeforeWaitingForTheFirst) {
  FakeHost host;
  for (const char* name : {"a.wav", "b.wav", "c.wav"}) host.files[name] = {alaw_file("x")};
  Outcomes outcomes;
  GroupCommit group(host, &outcomes);
  for (const char* name : {"a.wav", "b.wav", "c.wav"}) group.add(test::here(), file_names(name));
  // The first file shows its line at once; the others' wait until the first is swapped.
  EXPECT_EQ(host.console, "a.wav -> a.snd : \n.");
  group.complete();
  group.settle();
  EXPECT_EQ(host.console, test::converted("a.wav", 1) + test::converted("b.wav", 1) +
                              test::converted("c.wav", 1));
  const auto first_wait = std::find(host.operations.begin(), host.operations.end(), "sync a.snd");
  EXPECT_EQ(std::count_if(
                host.operations.begin(), first_wait,
                [](const std::string& operation) { return operation.rfind("start sync", 0) == 0; }),
            3);
  // The window's swaps are durable before its lines show: its directory was synced.
  EXPECT_EQ(host.operations.back(), "sync directory ");
}

// Where the file system commits every file at once, a window is synced with one call; where
// that fails, each file is synced on its own, to learn which failed; a lone file is synced alone.
TEST(GroupCommit, SyncsAWindowWithOneFileSystemSyncWhereItCan) {
  struct Case {
    Host::FileSystemSync answer;
    size_t files;
    size_t file_system_syncs;
    size_t file_syncs;
  };
  const Case kCases[] = {
      {Host::FileSystemSync::kSynced, 3, 1, 0},
      {Host::FileSystemSync::kFailed, 3, 1, 3},
      {Host::FileSystemSync::kUnsupported, 3, 1, 3},
      {Host::FileSystemSync::kSynced, 1, 0, 1},
  };
  for (const Case& c : kCases) {
    FakeHost host;
    host.file_system_sync = c.answer;
    Outcomes outcomes;
    GroupCommit group(host, &outcomes);
    for (size_t i = 0; i < c.files; ++i) {
      const std::string name = "m" + std::to_string(i) + ".wav";
      host.files[name] = {alaw_file("x")};
      group.add(test::here(), file_names(name));
    }
    group.complete();
    group.settle();
    const auto count = [&host](const std::string& prefix) {
      return static_cast<size_t>(std::count_if(
          host.operations.begin(), host.operations.end(),
          [&prefix](const std::string& operation) { return operation.rfind(prefix, 0) == 0; }));
    };
    EXPECT_EQ(count("sync file system"), c.file_system_syncs);
    EXPECT_EQ(count("sync m"), c.file_syncs);
    EXPECT_EQ(count("replace m"), c.files);
    // Every sync comes before the first swap.
    const auto first_swap =
        std::find_if(host.operations.begin(), host.operations.end(),
                     [](const std::string& o) { return o.rfind("link", 0) == 0; });
    EXPECT_EQ(std::count_if(first_swap, host.operations.end(),
                            [](const std::string& o) { return o.rfind("sync file", 0) == 0; }),
              0);
  }
}

// A random directory: A-law files, files converted already, files that are no WAVE at all,
// names that share a temporary or backup name, backups and temporary files left by earlier
// runs, a second name of another file, and files whose PCM file cannot be written.
FakeHost random_directory(std::mt19937* random) {
  static const std::vector<std::string> stems = {"a", "b", "c", "take", "Take", "x.y", "m"};
  static const std::vector<std::string> extensions = {".wav", ".aif", ".voc", ".snd", ".WAV", ""};
  const auto pick = [random](size_t count) {
    return std::uniform_int_distribution<size_t>(0, count - 1)(*random);
  };
  FakeHost host;
  const size_t files = 1 + pick(12);
  for (size_t i = 0; i < files; ++i) {
    const std::string name = stems[pick(stems.size())] + extensions[pick(extensions.size())];
    switch (pick(6)) {
      case 0:
        host.files[name] = {test::pcm_file(codes_sequence(1 + pick(3000)))};
        break;
      case 1:
        host.files[name] = {"not audio"};
        break;
      case 2:
        if (!host.files.empty()) {
          host.link(test::here(), host.files.begin()->first, name);
          break;
        }
        [[fallthrough]];
      default:
        host.files[name] = {alaw_file(codes_sequence(1 + pick(5000), static_cast<uint8_t>(i)))};
        break;
    }
    if (pick(8) == 0) host.unwritable.insert(file_names(name).temporary);
  }
  host.operations.clear();
  return host;
}

std::vector<std::string> names_of(const FakeHost& host) {
  std::vector<std::string> names;
  for (const auto& [name, file] : host.files) names.push_back(name);
  return names;
}

test::Files contents(const FakeHost& host) {
  test::Files bytes;
  for (const auto& [name, file] : host.files) bytes[name] = file.bytes;
  return bytes;
}

TEST(GroupCommit, GivesWhatConvertingOneFileAtATimeGives) {
  std::mt19937 random(20261212);  // NOLINT(cert-msc32-c,cert-msc51-cpp): the same batches each run
  for (int batch = 0; batch < 300; ++batch) {
    const FakeHost start = random_directory(&random);
    const std::vector<std::string> names = names_of(start);

    FakeHost one_at_a_time = start;
    for (const std::string& name : names)
      convert_file(one_at_a_time, test::here(), file_names(name));

    for (const size_t window : {size_t{2}, size_t{3}, GroupCommit::kMaxFiles}) {
      SCOPED_TRACE("batch " + std::to_string(batch) + ", window " + std::to_string(window));
      FakeHost grouped = start;
      Outcomes outcomes;
      GroupCommit group(grouped, &outcomes, false, window);
      for (const std::string& name : names) group.add(test::here(), file_names(name));
      group.complete();
      group.settle();
      ASSERT_EQ(grouped.console, one_at_a_time.console);
      ASSERT_TRUE(contents(grouped) == contents(one_at_a_time));
    }
  }
}

// The most PCM files open at once, and the most written but not yet synced, as the operation
// log shows them.
struct Pending {
  size_t open = 0;
  size_t unsynced = 0;
};
Pending most_pending(const std::vector<std::string>& operations) {
  Pending now;
  Pending most;
  for (const std::string& operation : operations) {
    if (operation.rfind("create ", 0) == 0) ++now.open;
    if (operation.rfind("close ", 0) == 0) --now.open;
    if (operation.rfind("start sync ", 0) == 0) ++now.unsynced;
    if (operation.rfind("sync ", 0) == 0 && operation.rfind("sync file system", 0) != 0 &&
        operation.rfind("sync directory", 0) != 0) {
      --now.unsynced;
    }
    most.open = std::max(most.open, now.open);
    most.unsynced = std::max(most.unsynced, now.unsynced);
  }
  return most;
}

TEST(GroupCommit, AWindowHoldsNoMoreFilesAndBytesThanItsLimitsAndTheOpenFileLimit) {
  struct Case {
    bool at_once;  // whether the file system is synced whole
    size_t files;
    size_t codes;       // per file
    size_t file_limit;  // what `ulimit -n` allows
    size_t most_open;
  };
  const Case kCases[] = {
      {false, 300, 100, SIZE_MAX, GroupCommit::kMaxFiles},
      {false, 300, 100, 1024, GroupCommit::kMaxFiles},
      {false, 300, 100, 100, 100 - GroupCommit::kReservedFiles},
      {false, 30, 100, 20, 1},
      {false, 6, 3'000'000, SIZE_MAX, 1},  // two of these would pass 4 MiB
      {false, 6, 1'500'000, SIZE_MAX, 2},
      {true, 1200, 100, SIZE_MAX, GroupCommit::kMaxFilesAtOnce},
      {true, 1200, 100, 300, 300 - GroupCommit::kReservedFiles},
      {true, 12, 3'000'000, SIZE_MAX, 5},  // 16 MiB
      {true, 3, 5'000'000, SIZE_MAX, 1},   // each larger than 4 MiB: a window of its own
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.files) + " files of " + std::to_string(c.codes) +
                 " codes, limit " + std::to_string(c.file_limit) + (c.at_once ? ", at once" : ""));
    FakeHost host;
    host.file_limit = c.file_limit;
    if (c.at_once) host.file_system_sync = Host::FileSystemSync::kSynced;
    std::vector<std::string> names;
    for (size_t i = 0; i < c.files; ++i) {
      names.push_back("m" + std::to_string(10000 + i) + ".wav");
      host.files[names.back()] = {alaw_file(std::string(c.codes, '\x55'))};
    }
    Outcomes outcomes;
    GroupCommit group(host, &outcomes);
    for (const std::string& name : names) group.add(test::here(), file_names(name));
    group.complete();
    group.settle();
    EXPECT_EQ(most_pending(host.operations).open, c.most_open);
    if (!c.at_once) {
      EXPECT_EQ(most_pending(host.operations).unsynced, c.most_open);
    }
    EXPECT_EQ(std::count(host.console.begin(), host.console.end(), 'K'), c.files);  // each OK.
  }
}

TEST(GroupCommit, ALargeFileFormsAWindowOfItsOwnSoItsDotsShowAsItConverts) {
  FakeHost host;
  host.files["a.wav"] = {alaw_file("x")};
  host.files["b.wav"] = {alaw_file(std::string(GroupCommit::kMaxBytes, '\x55'))};
  Outcomes outcomes;
  GroupCommit group(host, &outcomes);
  group.add(test::here(), file_names("a.wav"));
  group.add(test::here(), file_names("b.wav"));
  // a.wav was finished before b.wav began, and b.wav when it ended.
  const std::string b_dots(GroupCommit::kMaxBytes / 1000 + 1, '.');
  EXPECT_EQ(host.console, test::converted("a.wav", 1) + test::converted("b.wav", b_dots.size()));
}

#ifndef _WIN32
// A hard link to a file of the window names the file the window is about to replace: it waits
// until that file is swapped, and then is converted on its own, as one at a time would.
TEST(GroupCommit, ASecondNameOfAWaitingFileWaitsForIt) {
  std::string consoles[2];
  test::Files results[2];
  for (const bool grouped : {false, true}) {
    test::ScratchDir dir;
    dir.write("a.wav", alaw_file("abc"));
    ASSERT_EQ(::link((dir / "a.wav").c_str(), (dir / "b.wav").c_str()), 0);
    test::FaultyHost host(&platform_host(), {}, "");
    const std::unique_ptr<Directory> directory = host.open_directory(dir.path() + "/");
    ASSERT_NE(directory, nullptr);
    Outcomes outcomes;
    GroupCommit group(host, &outcomes, false, grouped ? GroupCommit::kMaxFiles : 1);
    for (const char* name : {"a.wav", "b.wav"}) group.add(*directory, file_names(name));
    group.complete();
    group.settle();
    // Without the scratch directory's name, which differs between the runs.
    for (size_t at; (at = host.console.find(dir.path())) != std::string::npos;) {
      host.console.erase(at, dir.path().size());
    }
    consoles[grouped] = host.console;
    results[grouped] = dir.files();
  }
  EXPECT_EQ(consoles[1], consoles[0]);
  EXPECT_TRUE(results[1] == results[0]);
}
#endif

// A signal while a window waits: every PCM file written so far is removed, and every file is
// as it was or converted in full, whenever the signal comes.
TEST(GroupCommit, ASignalRemovesEveryWaitingPcmFile) {
  for (const uint64_t poll : {uint64_t{2}, uint64_t{5}, uint64_t{9}, uint64_t{14}}) {
    SCOPED_TRACE(poll);
    test::ScratchDir dir;
    std::map<std::string, std::string> originals;
    std::map<std::string, std::string> converted;
    for (int i = 0; i < 6; ++i) {
      const std::string name = "m" + std::to_string(i) + ".wav";
      originals[name] = alaw_file(codes_sequence(1500, static_cast<uint8_t>(i)));
      converted[name] = test::pcm_file(codes_sequence(1500, static_cast<uint8_t>(i)));
      dir.write(name, originals[name]);
    }
    test::FaultyHost host(&platform_host(), {test::Fault::kSignal}, "", poll);
    const std::unique_ptr<Directory> directory = host.open_directory(dir.path() + "/");
    ASSERT_NE(directory, nullptr);
    Outcomes outcomes;
    GroupCommit group(host, &outcomes);
    for (const auto& [name, bytes] : originals) {
      if (host.pending_signal() != 0) break;
      group.add(*directory, file_names(name));
    }
    group.complete();
    group.settle();
    const test::Files files = dir.files();
    for (const auto& [name, bytes] : originals) {
      const std::string backup = name.substr(0, name.size() - 3) + "voc";
      if (files.count(backup) != 0) {
        EXPECT_TRUE(files.at(backup) == bytes);
        EXPECT_TRUE(files.at(name) == converted[name]);
      } else {
        EXPECT_TRUE(files.at(name) == bytes);
      }
    }
    for (const auto& [name, bytes] : files) {
      EXPECT_EQ(name.find(".snd"), std::string::npos) << name;
    }
  }
}

}  // namespace
}  // namespace vorma

namespace vorma {
namespace {

// " OK." means the name is durable too: a window's lines wait for the next window's sync of the
// whole file system, or for a sync of their directory (settle), whichever comes first.
TEST(GroupCommit, AWindowsLinesWaitUntilItsSwapsAreDurable) {
  FakeHost host;
  host.file_system_sync = Host::FileSystemSync::kSynced;
  const char* kNames[] = {"a.wav", "b.wav", "c.wav", "d.wav"};
  for (const char* name : kNames) host.files[name] = {alaw_file("x")};
  Outcomes outcomes;
  GroupCommit group(host, &outcomes, false, 2);
  group.add(test::here(), file_names("a.wav"));
  group.add(test::here(), file_names("b.wav"));  // a full window: completed
  EXPECT_EQ(host.console.find(" OK."), std::string::npos);
  EXPECT_EQ(std::count(host.operations.begin(), host.operations.end(), "replace b.snd b.wav"), 1);
  group.add(test::here(), file_names("c.wav"));
  group.add(test::here(), file_names("d.wav"));  // its file system sync makes a and b durable
  const auto synced =
      std::find(host.operations.begin(), host.operations.end(), "replace b.snd b.wav");
  EXPECT_NE(std::find(synced, host.operations.end(), "sync file system "), host.operations.end());
  EXPECT_EQ(host.console, test::converted("a.wav", 1) + test::converted("b.wav", 1));
  group.settle();
  EXPECT_EQ(host.operations.back(), "sync directory ");
  EXPECT_EQ(host.console, test::converted("a.wav", 1) + test::converted("b.wav", 1) +
                              test::converted("c.wav", 1) + test::converted("d.wav", 1));
  EXPECT_EQ(outcomes.converted, 4u);
}

}  // namespace
}  // namespace vorma

namespace vorma {
namespace {

// A window spans directories of one file system, so that a tree of small folders costs one sync
// of the file system per window, not one per folder; directories whose file system is not known
// to be one each get windows of their own.
TEST(GroupCommit, AWindowSpansTheDirectoriesOfOneFileSystem) {
  for (const uint64_t device : {uint64_t{7}, uint64_t{0}}) {
    SCOPED_TRACE(device);
    FakeHost host;
    host.file_system_sync = Host::FileSystemSync::kSynced;
    Directory a("a/", FileIdentity{device, 0});
    Directory b("b/", FileIdentity{device, 0});
    for (const char* path : {"a/1.wav", "a/2.wav", "b/3.wav", "b/4.wav"}) {
      host.files[path] = {alaw_file("x")};
    }
    Outcomes outcomes;
    GroupCommit group(host, &outcomes);
    group.add(a, file_names("1.wav"));
    group.add(a, file_names("2.wav"));
    group.add(b, file_names("3.wav"));
    group.add(b, file_names("4.wav"));
    group.complete();
    group.settle();
    EXPECT_EQ(std::count(host.operations.begin(), host.operations.end(), "sync file system a/") +
                  std::count(host.operations.begin(), host.operations.end(), "sync file system b/"),
              device != 0 ? 1 : 2);
    EXPECT_EQ(host.console, test::converted("a/1.wav", 1) + test::converted("a/2.wav", 1) +
                                test::converted("b/3.wav", 1) + test::converted("b/4.wav", 1));
    EXPECT_EQ(outcomes.converted, 4u);
  }
}

}  // namespace
}  // namespace vorma
