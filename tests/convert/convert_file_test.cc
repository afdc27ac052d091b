// SPDX-License-Identifier: Apache-2.0
#include "convert/convert_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/fake_host.h"
#include "support/wave_files.h"

namespace vorma {
namespace {

using test::alaw_file;
using test::codes_sequence;
using test::FakeHost;
using test::pcm_file;

TEST(ConvertFile, SwapsThePcmFileIntoPlaceAndKeepsTheOriginal) {
  FakeHost host;
  const std::string codes = codes_sequence(250);
  const std::string original = alaw_file(codes);
  host.files["m1.wav"] = {original, 0640};

  EXPECT_EQ(convert_file(host, test::here(), file_names("m1.wav")), ConvertResult::kConverted);

  EXPECT_EQ(host.console, "m1.wav -> m1.snd : \n. OK.\n");
  ASSERT_EQ(host.files.size(), 2u);
  EXPECT_EQ(host.files["m1.wav"].bytes, pcm_file(codes));
  EXPECT_EQ(host.files["m1.wav"].bytes.size(), 546u);
  EXPECT_EQ(host.files["m1.wav"].permissions, 0640u);
  EXPECT_EQ(host.files["m1.voc"].bytes, original);
  // The PCM file is finished and synced before anything is renamed, the source is looked at
  // once more, and the original gets its second name before its first is taken.
  EXPECT_EQ(host.operations,
            (std::vector<std::string>{"open m1.wav", "create m1.snd", "attributes m1.snd",
                                      "sync m1.snd", "close m1.snd", "status m1.wav",
                                      "link m1.wav m1.voc", "replace m1.snd m1.wav"}));
}

TEST(ConvertFile, WithoutHardLinksSwapsByTwoRenamesThatReplaceNothing) {
  FakeHost host;
  host.links = LinkResult::kUnsupported;
  const std::string codes = codes_sequence(250);
  host.files["m1.wav"] = {alaw_file(codes)};
  EXPECT_EQ(convert_file(host, test::here(), file_names("m1.wav")), ConvertResult::kConverted);
  EXPECT_EQ(host.files["m1.wav"].bytes, pcm_file(codes));
  EXPECT_EQ(host.files["m1.voc"].bytes, alaw_file(codes));
  const std::vector<std::string> swap(host.operations.end() - 3, host.operations.end());
  EXPECT_EQ(swap, (std::vector<std::string>{"link m1.wav m1.voc", "rename m1.wav m1.voc",
                                            "rename m1.snd m1.wav"}));
}

// Another user's PCM file must fit in the space that user could fill; root's own files may use
// the blocks kept for root. 250 sample bytes make a PCM file of 546 bytes.
TEST(ConvertFile, LeavesAnotherUsersFileAloneWhereItsPcmFileWouldTakeRootsReserve) {
  struct Case {
    uint32_t owner;
    uint64_t space;
    bool converted;
  };
  const Case kCases[] = {{1000, 545, false}, {1000, 546, true}, {0, 0, true}};
  for (const Case& c : kCases) {
    FakeHost host;
    host.space = c.space;
    const std::string original = alaw_file(codes_sequence(250));
    host.files["m1.wav"] = {original};
    host.files["m1.wav"].owner = c.owner;
    EXPECT_EQ(convert_file(host, test::here(), file_names("m1.wav")),
              c.converted ? ConvertResult::kConverted : ConvertResult::kFailed)
        << c.owner << " " << c.space;
    if (c.converted) continue;
    EXPECT_EQ(host.console, "m1.wav -> m1.snd : \nNot enough free space for 'm1.snd'!\a\n");
    EXPECT_EQ(host.files.size(), 1u);
    EXPECT_EQ(preview_conversion(host, test::here(), file_names("m1.wav")), ConvertResult::kFailed);
  }
}

TEST(ConvertFile, ALinkRefusedForTheUsersRightsLeavesTheFileAloneInsteadOfRenaming) {
  // Where the file system has links, two renames would leave the name missing for a moment.
  FakeHost host;
  host.links = LinkResult::kNotPermitted;
  const std::string original = alaw_file(codes_sequence(250));
  host.files["m1.wav"] = {original};
  EXPECT_EQ(convert_file(host, test::here(), file_names("m1.wav")), ConvertResult::kFailed);
  EXPECT_EQ(host.console, "m1.wav -> m1.snd : \n.Link of 'm1.wav' not permitted!\a\n");
  ASSERT_EQ(host.files.size(), 1u);
  EXPECT_EQ(host.files["m1.wav"].bytes, original);
  EXPECT_EQ(std::count_if(host.operations.begin(), host.operations.end(),
                          [](const std::string& operation) {
                            return operation.rfind("rename", 0) == 0 ||
                                   operation.rfind("replace", 0) == 0;
                          }),
            0);
}

// Anything that tells that the file is no longer the one that was read, or was written to since
// (a recorder appending, a take saved over it in place, another file renamed over it, a chmod
// that narrows who may read it), leaves
// it alone: the look before the swap compares every field of its identity and contents.
TEST(ConvertFile, LeavesASourceThatChangedInAnyWayAloneAndRenamesNothing) {
  struct Case {
    const char* what;
    void (*change)(FakeHost::File*);
  };
  const Case kCases[] = {
      {"appended to", [](FakeHost::File* file) { file->bytes += "more"; }},
      {"overwritten in place, the same size", [](FakeHost::File* file) { file->modified_ns += 1; }},
      {"its owner, mode or ACL changed", [](FakeHost::File* file) { file->changed_ns += 1; }},
      {"another file under its name", [](FakeHost::File* file) { file->inode += 1000; }},
      {"a file of another device under its name", [](FakeHost::File* file) { file->device += 1; }},
  };
  for (const Case& c : kCases) {
    // The change lands between the conversion and the look before the swap.
    struct ChangingHost : FakeHost {
      explicit ChangingHost(void (*change_once)(File*)) : change(change_once) {}
      void (*change)(File*);
      bool status_of(Directory& directory, const std::string& name, FileStatus* status) override {
        if (change != nullptr) change(&files[directory.prefix() + name]);
        change = nullptr;
        return FakeHost::status_of(directory, name, status);
      }
    } host(c.change);
    const std::string original = alaw_file(codes_sequence(250));
    host.files["m1.wav"] = {original};
    EXPECT_EQ(convert_file(host, test::here(), file_names("m1.wav")), ConvertResult::kFailed)
        << c.what;
    EXPECT_EQ(host.console, "m1.wav -> m1.snd : \n.Source 'm1.wav' changed during conversion!\a\n")
        << c.what;
    ASSERT_EQ(host.files.size(), 1u) << c.what;
    EXPECT_EQ(host.operations.back(), "remove m1.snd") << c.what;
    EXPECT_EQ(std::count_if(host.operations.begin(), host.operations.end(),
                            [](const std::string& operation) {
                              return operation.rfind("link", 0) == 0 ||
                                     operation.rfind("rename", 0) == 0 ||
                                     operation.rfind("replace", 0) == 0;
                            }),
              0)
        << c.what;
  }
}

TEST(ConvertFile, ShowsADotPerThousandSampleBytes) {
  struct Case {
    size_t sample_bytes;
    size_t dots;
  };
  const Case kCases[] = {{0, 0}, {1, 1}, {1000, 1}, {1001, 2}, {200'000, 200}, {200'001, 201}};
  for (const Case& c : kCases) {
    FakeHost host;
    const std::string codes = codes_sequence(c.sample_bytes, 0x33);
    host.files["a.wav"] = {alaw_file(codes)};
    EXPECT_EQ(convert_file(host, test::here(), file_names("a.wav")), ConvertResult::kConverted);
    EXPECT_EQ(host.console, "a.wav -> a.snd : \n" + std::string(c.dots, '.') + " OK.\n");
    EXPECT_EQ(host.files["a.wav"].bytes, pcm_file(codes)) << c.sample_bytes;
  }
}

TEST(ConvertFile, TakesOnlyTheDataChunkAndKeepsTheChannels) {
  FakeHost host;
  const std::string codes = codes_sequence(1501, 7);  // odd: the data chunk is padded
  host.files["s.wav"] = {test::riff_wave({{"fmt ", test::format_block(6, 2, 44100, 8, 20)},
                                          {"fact", test::le32(750)},
                                          {"LIST", std::string(40, 'n')},
                                          {"data", codes},
                                          {"LIST", std::string(33, 't')}})};
  EXPECT_EQ(convert_file(host, test::here(), file_names("s.wav")), ConvertResult::kConverted);
  // Whole frames: the last code, half a stereo frame, is left out (and kept in the backup).
  EXPECT_EQ(host.files["s.wav"].bytes, pcm_file(codes.substr(0, 1500), 2, 44100));
  EXPECT_EQ(host.files["s.voc"].bytes.size(), 12 + 28 + 8 + 4 + 8 + 40 + 8 + 1502 + 8 + 34u);
}

TEST(ConvertFile, LeavesEveryFileAloneWhenItCannotConvert) {
  const std::string alaw = alaw_file(codes_sequence(300));
  struct Case {
    const char* what;
    std::map<std::string, FakeHost::File> files;
    std::string source;
    std::string temporary;
    std::string message;
  };
  const Case kCases[] = {
      {"missing source", {}, "gone.wav", "gone.snd", "Open 'gone.wav' is failed!\a\n"},
      {"text file", {{"t.wav", {"hello"}}}, "t.wav", "t.snd", "No wave file.\n"},
      {"PCM file",
       {{"p.wav", {pcm_file(codes_sequence(10))}}},
       "p.wav",
       "p.snd",
       "Wave file is not A-Law format.\n"},
      {"earlier backup",
       {{"m1.wav", {alaw}}, {"m1.voc", {"older"}}},
       "m1.wav",
       "m1.snd",
       "Backup 'm1.voc' already exists!\a\n"},
      {"source is its own backup",
       {{"m1.voc", {alaw}}},
       "m1.voc",
       "m1.snd",
       "Backup 'm1.voc' already exists!\a\n"},
      {"temporary file exists",
       {{"m1.wav", {alaw}}, {"m1.snd", {"unrelated"}}},
       "m1.wav",
       "m1.snd",
       "Open 'm1.snd' is failed!\a\n"},
      {"source is its own temporary file",
       {{"m1.snd", {alaw}}},
       "m1.snd",
       "m1.snd",
       "Open 'm1.snd' is failed!\a\n"},
  };
  for (const Case& c : kCases) {
    FakeHost host;
    host.files = c.files;
    // Not a file to convert is no failure; anything else is.
    const bool not_for_the_tool =
        c.message == "No wave file.\n" || c.message == "Wave file is not A-Law format.\n";
    EXPECT_EQ(convert_file(host, test::here(), file_names(c.source)),
              not_for_the_tool ? ConvertResult::kLeftAlone : ConvertResult::kFailed)
        << c.what;
    EXPECT_EQ(host.console, c.source + " -> " + c.temporary + " : \n" + c.message) << c.what;
    EXPECT_EQ(host.files.size(), c.files.size()) << c.what;
    for (const auto& [path, file] : c.files) {
      EXPECT_EQ(host.files[path].bytes, file.bytes) << c.what << ": " << path;
    }
  }
}

TEST(ConvertFile, StopsAndCleansUpWhenInterrupted) {
  FakeHost host;
  const std::string original = alaw_file(codes_sequence(5000));
  host.files["m1.wav"] = {original};
  host.signal_number = 2;
  EXPECT_EQ(convert_file(host, test::here(), file_names("m1.wav")), ConvertResult::kInterrupted);
  ASSERT_EQ(host.files.size(), 1u);
  EXPECT_EQ(host.files["m1.wav"].bytes, original);
}

}  // namespace
}  // namespace vorma
