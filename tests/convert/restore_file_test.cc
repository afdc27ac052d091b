// SPDX-License-Identifier: Apache-2.0
#include "convert/restore_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "support/fake_host.h"
#include "support/wave_files.h"

namespace vorma {
namespace {

using test::alaw_file;
using test::codes_sequence;
using test::FakeHost;

// An undo puts the original back only over the exact PCM file made from it, and only where the
// backup is what the conversion left: the file's owner and group, and not newer. Anything else,
// whoever made it, stays as it is.
TEST(RestoreFile, PutsBackOnlyTheUntouchedOriginalOfItsOwner) {
  // 40,000 codes: the first read block of the comparison holds 64 KiB of them.
  const std::string original = alaw_file(codes_sequence(40000));
  struct Case {
    const char* what;
    std::function<void(FakeHost::File* pcm, FakeHost::File* backup)> change;
    std::string fate;
  };
  const std::string not_made = "'m1.wav' is not what this tool made of 'm1.voc': left alone.\n";
  const Case kCases[] = {
      {"untouched", [](FakeHost::File*, FakeHost::File*) {}, " OK.\n"},
      {"a backup of another owner",
       [](FakeHost::File*, FakeHost::File* backup) { backup->owner = 1001; },
       "Backup 'm1.voc' has another owner or group than 'm1.wav': left alone.\n"},
      {"a backup of another group",
       [](FakeHost::File*, FakeHost::File* backup) { backup->group = 1001; },
       "Backup 'm1.voc' has another owner or group than 'm1.wav': left alone.\n"},
      {"a backup written after the PCM file",
       [](FakeHost::File*, FakeHost::File* backup) { backup->modified_ns += 1; },
       "Backup 'm1.voc' is newer than 'm1.wav': left alone.\n"},
      {"the PCM file's rate edited in its header",
       [](FakeHost::File* pcm, FakeHost::File*) { pcm->bytes[24] ^= 1; }, not_made},
      {"a sample in the second half of a block edited",
       [](FakeHost::File* pcm, FakeHost::File*) { pcm->bytes[46 + 2 * 30000 + 1] ^= 1; }, not_made},
      {"the last sample edited",
       [](FakeHost::File* pcm, FakeHost::File*) { pcm->bytes.back() ^= 1; }, not_made},
      {"a page of it zeros, as a power cut leaves an unwritten one",
       [](FakeHost::File* pcm, FakeHost::File*) {
         std::fill(pcm->bytes.begin() + 4096, pcm->bytes.begin() + 8192, '\0');
       },
       not_made},
  };
  for (const Case& c : kCases) {
    FakeHost host;
    host.files["m1.wav"] = {original};
    host.files["m1.wav"].owner = 1000;
    host.files["m1.wav"].group = 1000;
    host.files["m1.wav"].modified_ns = 1'700'000'000'000'000'000;
    ASSERT_EQ(convert_file(host, test::here(), file_names("m1.wav")), ConvertResult::kConverted);
    c.change(&host.files["m1.wav"], &host.files["m1.voc"]);
    const FakeHost::File pcm = host.files["m1.wav"];
    host.console.clear();
    EXPECT_EQ(
        restore_file(host, test::here(), file_names("m1.wav"), true) == ConvertResult::kConverted,
        c.fate == " OK.\n")
        << c.what;
    host.console.clear();
    restore_file(host, test::here(), file_names("m1.wav"), false);
    EXPECT_EQ(host.console, "m1.wav <- m1.voc : \n" + c.fate) << c.what;
    if (c.fate == " OK.\n") {
      EXPECT_EQ(host.files.size(), 1u) << c.what;
      EXPECT_EQ(host.files["m1.wav"].bytes, original) << c.what;
    } else {
      EXPECT_EQ(host.files.size(), 2u) << c.what;
      EXPECT_EQ(host.files["m1.wav"].bytes, pcm.bytes) << c.what;
    }
  }
}

// An undo stopped after it exchanged the names, before the PCM file's name went: the original is
// back under the file's name and its PCM file under the backup's. The next undo removes that
// PCM file; a dry run says it would.
TEST(RestoreFile, FinishesAnUndoThatExchangedTheNames) {
  const std::string codes = codes_sequence(3000);
  for (const bool dry_run : {false, true}) {
    FakeHost host;
    host.files["m1.wav"] = {alaw_file(codes)};
    host.files["m1.voc"] = {test::pcm_file(codes)};
    EXPECT_EQ(restore_file(host, test::here(), file_names("m1.wav"), dry_run),
              ConvertResult::kConverted);
    EXPECT_EQ(host.console,
              std::string("m1.wav <- m1.voc : \n") + (dry_run ? "Would be restored.\n" : " OK.\n"));
    EXPECT_EQ(host.files.count("m1.voc"), dry_run ? 1u : 0u);
    EXPECT_EQ(host.files["m1.wav"].bytes, alaw_file(codes));
  }
}

}  // namespace
}  // namespace vorma
