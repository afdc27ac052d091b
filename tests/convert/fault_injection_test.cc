// SPDX-License-Identifier: Apache-2.0
// Each step of a conversion made to fail on the real file system, with the invariant checked
// after each: the original bytes are whole under the source name (or, once the swap is done,
// the backup name), no temporary file is left unless deleting it was what failed, one line says
// what went wrong, and the batch goes on with the next file.
#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "driver/batch.h"
#include "support/console_text.h"
#include "support/faulty_host.h"
#include "support/scratch_dir.h"
#include "support/wave_files.h"

namespace vorma {
namespace {

using test::alaw_file;
using test::codes_sequence;
using test::Fault;
using test::pcm_file;

using test::Files;

struct Case {
  const char* what;
  std::set<Fault> faults;
  uint64_t count;                 // the failing read, the bytes written before a write fails, or
                                  // the length the source is cut to
  std::string messages;           // after the file's line and any dots; $ stands for the directory
  std::vector<std::string> left;  // the victim's files left: m1.wav, m1.voc or m1.snd
};

std::string expand(const std::string& text, const std::string& directory) {
  std::string result;
  for (const char c : text) {
    if (c == '$') {
      result += directory;
    } else {
      result += c;
    }
  }
  return result;
}

TEST(FaultInjection, NoFaultLosesTheOriginalOrStopsTheBatch) {
  const std::string m1_codes = codes_sequence(150'000, 9);
  const std::string m2_codes = codes_sequence(2'000, 5);
  const std::string m1 = alaw_file(m1_codes);
  const std::string m2 = alaw_file(m2_codes);
  const uint64_t pcm_bytes = 46 + 2 * m1_codes.size();

  std::vector<Case> cases = {
      {"open source", {Fault::kOpenSource}, 0, "Open '$/m1.wav' is failed!\a\n", {"m1.wav"}},
      {"read header", {Fault::kRead}, 0, "Read from '$/m1.wav' failed!\a\n", {"m1.wav"}},
      {"read samples", {Fault::kRead}, 1, "Read from '$/m1.wav' failed!\a\n", {"m1.wav"}},
      {"create temporary",
       {Fault::kCreateTemporary},
       0,
       "Open '$/m1.snd' is failed!\a\n",
       {"m1.wav"}},
      {"close", {Fault::kClose}, 0, "Write to '$/m1.snd' failed!\a\n", {"m1.wav"}},
      {"keeping the source's attributes",
       {Fault::kKeepAttributes},
       0,
       "Write to '$/m1.snd' failed!\a\n",
       {"m1.wav"}},
      {"sync", {Fault::kSync}, 0, "Write to '$/m1.snd' failed!\a\n", {"m1.wav"}},
      {"the source's status before the swap",
       {Fault::kStatus},
       0,
       "Source '$/m1.wav' changed during conversion!\a\n",
       {"m1.wav"}},
      {"the source cut short while it is read",
       {Fault::kShrink},
       70'000,
       "Source '$/m1.wav' changed during conversion!\a\n",
       {"m1.wav"}},
      {"link", {Fault::kLink}, 0, "Rename of '$/m1.wav' failed!\a\n", {"m1.wav"}},
      {"second rename", {Fault::kSecondRename}, 0, "Rename of '$/m1.snd' failed!\a\n", {"m1.wav"}},
      {"second rename, and removing the backup's name after it",
       {Fault::kSecondRename, Fault::kDelete},
       0,
       "Rename of '$/m1.snd' failed!\a\nDelete of '$/m1.voc' failed!\a\n"
       "Delete of '$/m1.snd' failed!\a\n",
       {"m1.wav", "m1.voc", "m1.snd"}},
      {"no hard links: two renames", {Fault::kNoLinks}, 0, " OK.\n", {"m1.voc"}},
      {"no hard links, first rename",
       {Fault::kNoLinks, Fault::kFirstRename},
       0,
       "Rename of '$/m1.wav' failed!\a\n",
       {"m1.wav"}},
      {"no hard links, second rename",
       {Fault::kNoLinks, Fault::kSecondRename},
       0,
       "Rename of '$/m1.snd' failed!\a\n",
       {"m1.wav"}},
      {"no hard links, second rename and its undo",
       {Fault::kNoLinks, Fault::kSecondRename, Fault::kUndoRename},
       0,
       "Rename of '$/m1.snd' failed!\a\nRename of '$/m1.voc' failed!\a\n",
       {"m1.voc"}},
      {"write, and the delete after it",
       {Fault::kWrite, Fault::kDelete},
       1000,
       "Write to '$/m1.snd' failed!\a\nDelete of '$/m1.snd' failed!\a\n",
       {"m1.wav", "m1.snd"}},
      {"delete alone: nothing is deleted on success",
       {Fault::kDelete},
       0,
       " OK.\n",
       {"m1.wav", "m1.voc"}},
  };
  for (const uint64_t limit :
       {uint64_t{0}, uint64_t{1}, uint64_t{45}, uint64_t{46}, uint64_t{47}, uint64_t{4096},
        uint64_t{46 + 2 * 65536}, uint64_t{47 + 2 * 65536}, pcm_bytes - 1}) {
    // cppcheck-suppress useStlAlgorithm ; a loop over the limits reads better here
    cases.push_back(
        {"write", {Fault::kWrite}, limit, "Write to '$/m1.snd' failed!\a\n", {"m1.wav"}});
  }

  int faults_survived = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(c.count));
    test::ScratchDir dir;
    dir.write("m1.wav", m1);
    dir.write("m2.wav", m2);
    test::FaultyHost host(&platform_host(), c.faults, "m1.", c.count);
    // A PCM file made without a name has none to delete when its writing fails.
    const std::unique_ptr<Directory> in = platform_host().open_directory(dir.prefix());
    const bool unnamed = platform_host().creates_unnamed(*in);
    const std::string pattern = dir / "*.wav";
    // Whatever failed, the exit status says so.
    EXPECT_EQ(run_batch(host, CommandLine{{"vorma", pattern}}), c.messages == " OK.\n" ? 0 : 1);

    // The banner, the victim's line, its dots, then exactly the expected lines.
    const std::string line = test::file_line(dir / "m1.wav");
    const size_t start = host.console.find(line);
    ASSERT_NE(start, std::string::npos) << host.console;
    const size_t after_dots = host.console.find_first_not_of('.', start + line.size());
    std::string messages = c.messages;
    std::vector<std::string> left = c.left;
    if (unnamed && c.faults == std::set<Fault>{Fault::kWrite, Fault::kDelete}) {
      messages = "Write to '$/m1.snd' failed!\a\n";
      left = {"m1.wav"};
    }
    EXPECT_EQ(host.console.substr(after_dots),
              expand(messages, dir.path()) + test::converted(dir / "m2.wav", 2));

    Files expected = {{"m2.wav", pcm_file(m2_codes)}, {"m2.voc", m2}};
    for (const std::string& name : left) {
      expected[name] = name == "m1.snd" ? "" : m1;
    }
    if (c.messages == " OK.\n") expected["m1.wav"] = pcm_file(m1_codes);
    Files files = dir.files();
    // A partial temporary file: only its presence counts.
    if (const auto partial = files.find("m1.snd"); partial != files.end()) partial->second.clear();
    EXPECT_TRUE(files == expected) << "files left differ";  // too large to print
    if (!::testing::Test::HasFailure()) ++faults_survived;
  }
  std::printf("%d injected faults survived\n", faults_survived);
}

// A signal between blocks, or after the last one: the temporary file goes, the file stays as
// it was, and the batch ends there with the signal's number.
TEST(FaultInjection, ASignalMidFileRemovesTheTemporaryFileAndEndsTheBatch) {
  const std::string m1 = alaw_file(codes_sequence(150'000, 9));  // three blocks
  const std::string m2 = alaw_file(codes_sequence(2'000, 5));
  // The tool looks before each file, before each block and once more before the swap.
  for (const uint64_t poll : {uint64_t{1}, uint64_t{2}, uint64_t{4}, uint64_t{5}}) {
    SCOPED_TRACE(poll);
    test::ScratchDir dir;
    dir.write("m1.wav", m1);
    dir.write("m2.wav", m2);
    test::FaultyHost host(&platform_host(), {Fault::kSignal}, "/m1.", poll);
    EXPECT_EQ(run_batch(host, CommandLine{{"vorma", dir / "*.wav"}}), 0);
    EXPECT_EQ(host.pending_signal(), SIGTERM);  // which main then ends the process by
    EXPECT_TRUE(dir.files() == (Files{{"m1.wav", m1}, {"m2.wav", m2}}));
    EXPECT_EQ(host.console.find("m2.wav"), std::string::npos);
  }
}

TEST(FaultInjection, AnUnsearchableDirectoryEndsTheBatchQuietly) {
  test::ScratchDir dir;
  dir.write("m1.wav", alaw_file("x"));
  test::FaultyHost host(&platform_host(), {Fault::kFindFiles}, "/m1.");
  const std::string pattern = dir / "*.wav";
  EXPECT_EQ(run_batch(host, CommandLine{{"vorma", pattern}}), 0);
  EXPECT_EQ(host.console.find('\n'), host.console.size() - 1);  // the banner alone
  EXPECT_EQ(dir.files(), (Files{{"m1.wav", alaw_file("x")}}));
}

}  // namespace
}  // namespace vorma
