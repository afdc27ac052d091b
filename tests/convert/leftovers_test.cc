// SPDX-License-Identifier: Apache-2.0
#include "convert/leftovers.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "support/fake_host.h"
#include "support/wave_files.h"

namespace vorma {
namespace {

using test::alaw_file;
using test::codes_sequence;
using test::FakeHost;
using test::pcm_file;

const std::string kCodes = codes_sequence(250);

// The two states a stopped run leaves, and what others can plant to look like them: only the
// sets the report can prove to be one conversion's are named, and only names that print as
// they stand get commands.
TEST(ReportLeftovers, NamesOnlyWhatItCanProveAndCommandsOnlyForNamesTypedAsShown) {
#ifdef _WIN32
  GTEST_SKIP() << "the commands here are a POSIX shell's; cmd's are move and del";
#endif
  struct Case {
    const char* what;
    std::string stem;
    std::function<void(FakeHost*, const std::string& stem)> plant;
    std::string report;  // "" for none
  };
  // Between the link and the rename: the original under both names, the PCM file beside.
  const auto linked = [](FakeHost* host, const std::string& stem) {
    host->files[stem + ".wav"] = {alaw_file(kCodes)};
    host->files[stem + ".wav"].inode = 7;
    host->files[stem + ".voc"] = host->files[stem + ".wav"];
    host->files[stem + ".snd"] = {pcm_file(kCodes)};
  };
  // Between the two renames of a file system without links: the source's name missing.
  const auto renamed = [](FakeHost* host, const std::string& stem) {
    host->files[stem + ".voc"] = {alaw_file(kCodes)};
    host->files[stem + ".snd"] = {pcm_file(kCodes)};
  };
  const Case kCases[] = {
      {"stopped between link and rename", "s", linked,
       "Left by a stopped run: 's.wav' and 's.voc' are both the original, 's.snd' its PCM file. "
       "To finish: mv -- 's.snd' 's.wav' To undo: rm -- 's.snd' 's.voc'\a\n"},
      {"stopped between two renames", "s", renamed,
       "Left by a stopped run: 's.voc' is the original of 's.wav', 's.snd' its PCM file. "
       "To finish: mv -n -- 's.snd' 's.wav' To undo: mv -n -- 's.voc' 's.wav' && rm -- "
       "'s.snd'\a\n"},
      {"a quote in the name", "it's", renamed,
       "Left by a stopped run: 'it's.voc' is the original of 'it's.wav', 'it's.snd' its PCM "
       "file. To finish: mv -n -- 'it'\\''s.snd' 'it'\\''s.wav' To undo: mv -n -- "
       "'it'\\''s.voc' 'it'\\''s.wav' && rm -- 'it'\\''s.snd'\a\n"},
      {"a newline in the name", "n\nx", linked,
       "Left by a stopped run: 'n\\nx.wav' and 'n\\nx.voc' are both the original, 'n\\nx.snd' "
       "its PCM file. Their names cannot be typed as shown: finish or undo it by hand.\a\n"},
      {"a backslash in the name", "b\\n", renamed,
       "Left by a stopped run: 'b\\\\n.voc' is the original of 'b\\\\n.wav', 'b\\\\n.snd' its PCM "
       "file. Their names cannot be typed as shown: finish or undo it by hand.\a\n"},
      {"a byte copy of the source as the backup", "v",
       [&linked](FakeHost* host, const std::string& stem) {
         linked(host, stem);
         host->files[stem + ".voc"].inode = 8;
       },
       ""},
      {"the PCM file of another owner", "v",
       [&renamed](FakeHost* host, const std::string& stem) {
         renamed(host, stem);
         host->files[stem + ".snd"].owner = 1001;
       },
       ""},
      {"the source of another owner", "v",
       [&linked](FakeHost* host, const std::string& stem) {
         linked(host, stem);
         host->files[stem + ".wav"].owner = 1001;
       },
       ""},
      {"a PCM file that is not the backup's conversion", "v",
       [&renamed](FakeHost* host, const std::string& stem) {
         renamed(host, stem);
         host->files[stem + ".snd"].bytes.back() ^= 1;
       },
       ""},
      {"numbered by path: a byte copy of one owner counts as one file", "v",
       [&linked](FakeHost* host, const std::string& stem) {
         linked(host, stem);
         host->files[stem + ".voc"].inode = 8;
         host->by_inode = false;
       },
       "Left by a stopped run: 'v.wav' and 'v.voc' are both the original, 'v.snd' its PCM file. "
       "To finish: mv -- 'v.snd' 'v.wav' To undo: rm -- 'v.snd' 'v.voc'\a\n"},
      {"numbered by path: a byte copy of another owner does not", "v",
       [&linked](FakeHost* host, const std::string& stem) {
         linked(host, stem);
         host->files[stem + ".voc"].inode = 8;
         host->files[stem + ".voc"].owner = 1001;
         host->files[stem + ".snd"].owner = 1001;
         host->by_inode = false;
       },
       ""},
  };
  for (const Case& c : kCases) {
    FakeHost host;
    c.plant(&host, c.stem);
    const auto before = host.files.size();
    report_leftovers(host, test::here(), "*.wav");
    EXPECT_EQ(host.console, c.report) << c.what;
    EXPECT_EQ(host.files.size(), before) << c.what;
  }
}

}  // namespace
}  // namespace vorma
