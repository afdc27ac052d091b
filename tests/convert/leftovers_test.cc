// SPDX-License-Identifier: Apache-2.0
#include "convert/leftovers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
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

const std::string kCodes = codes_sequence(250);

// Between the link and the rename: the original under both names, the PCM file beside.
void linked(FakeHost* host, const std::string& stem) {
  host->files[stem + ".wav"] = {alaw_file(kCodes)};
  host->files[stem + ".wav"].inode = 7;
  host->files[stem + ".voc"] = host->files[stem + ".wav"];
  host->files[stem + ".snd"] = {pcm_file(kCodes)};
}

// Between the two renames of a file system without links: the source's name missing.
void renamed(FakeHost* host, const std::string& stem) {
  host->files[stem + ".voc"] = {alaw_file(kCodes)};
  host->files[stem + ".snd"] = {pcm_file(kCodes)};
}

// Before the swap: the original under its name, its complete PCM file beside, no backup.
void unswapped(FakeHost* host, const std::string& stem) {
  host->files[stem + ".wav"] = {alaw_file(kCodes)};
  host->files[stem + ".snd"] = {pcm_file(kCodes)};
}

// The files a set leaves once finished: the PCM file under the source's name, the original
// under the backup's.
bool finished(FakeHost& host, const std::string& stem) {
  return host.files.size() == 2 && host.files[stem + ".wav"].bytes == pcm_file(kCodes) &&
         host.files[stem + ".voc"].bytes == alaw_file(kCodes);
}

// The states a stopped run leaves are finished where the report can prove them the tool's own
// (one owner, one file, the exact conversion, no run still writing); what others can plant to
// look like them is left alone.
TEST(ReportLeftovers, FinishesWhatItCanProveAndLeavesTheRestAlone) {
  struct Case {
    const char* what;
    std::string stem;
    std::function<void(FakeHost*, const std::string& stem)> plant;
    std::string report;  // "" for none
    bool done;           // finished: the PCM file under the source's name
  };
  const Case kCases[] = {
      {"stopped between link and rename", "s", linked,
       "Left by a stopped run: 's.wav' is finished: 's.voc' is the original, 's.wav' its PCM "
       "file.\n",
       true},
      {"stopped between two renames", "s", renamed,
       "Left by a stopped run: 's.wav' is finished: 's.voc' is the original, 's.wav' its PCM "
       "file.\n",
       true},
      {"a newline in the name", "n\nx", linked,
       "Left by a stopped run: 'n\\nx.wav' is finished: 'n\\nx.voc' is the original, 'n\\nx.wav' "
       "its PCM file.\n",
       true},
      {"stopped before the swap", "s", unswapped,
       "Left by a stopped run: 's.snd', the PCM file of 's.wav', is made anew.\n", false},
      {"a PCM file another run still writes", "s",
       [](FakeHost* host, const std::string& stem) {
         renamed(host, stem);
         host->written.insert(stem + ".snd");
       },
       "", false},
      {"a byte copy of the source as the backup", "v",
       [](FakeHost* host, const std::string& stem) {
         linked(host, stem);
         host->files[stem + ".voc"].inode = 8;
       },
       "", false},
      {"the PCM file of another owner", "v",
       [](FakeHost* host, const std::string& stem) {
         renamed(host, stem);
         host->files[stem + ".snd"].owner = 1001;
       },
       "", false},
      {"the PCM file of another owner beside the original", "v",
       [](FakeHost* host, const std::string& stem) {
         unswapped(host, stem);
         host->files[stem + ".snd"].owner = 1001;
       },
       "", false},
      {"the source of another owner", "v",
       [](FakeHost* host, const std::string& stem) {
         linked(host, stem);
         host->files[stem + ".wav"].owner = 1001;
       },
       "", false},
      {"a PCM file that is not the backup's conversion", "v",
       [](FakeHost* host, const std::string& stem) {
         renamed(host, stem);
         host->files[stem + ".snd"].bytes.back() ^= 1;
       },
       "", false},
      {"numbered by path: a byte copy of one owner counts as one file", "v",
       [](FakeHost* host, const std::string& stem) {
         linked(host, stem);
         host->files[stem + ".voc"].inode = 8;
         host->by_inode = false;
       },
       "Left by a stopped run: 'v.wav' is finished: 'v.voc' is the original, 'v.wav' its PCM "
       "file.\n",
       true},
      {"numbered by path: a byte copy of another owner does not", "v",
       [](FakeHost* host, const std::string& stem) {
         linked(host, stem);
         host->files[stem + ".voc"].inode = 8;
         host->files[stem + ".voc"].owner = 1001;
         host->files[stem + ".snd"].owner = 1001;
         host->by_inode = false;
       },
       "", false},
  };
  for (const Case& c : kCases) {
    FakeHost dry;
    c.plant(&dry, c.stem);
    const auto files = dry.files;
    report_leftovers(dry, test::here(), "*.wav", true);
    EXPECT_EQ(dry.files.size(), files.size()) << c.what;
    FakeHost host;
    c.plant(&host, c.stem);
    const LeftoverCounts counts = report_leftovers(host, test::here(), "*.wav", false);
    EXPECT_EQ(host.console, c.report) << c.what;
    EXPECT_EQ(counts.finished, c.done ? 1u : 0u) << c.what;
    if (c.done) {
      EXPECT_TRUE(finished(host, c.stem)) << c.what;
    }
    if (c.report.empty()) {
      EXPECT_EQ(host.files.size(), files.size()) << c.what;
    }
  }
}

// A file put under the source's name between the proof and the rename is not replaced.
TEST(ReportLeftovers, LooksAtTheSourceOnceMoreBeforeFinishing) {
  struct ChangingHost : FakeHost {
    std::vector<std::string> looked;
    bool status_of(Directory& directory, const std::string& name, FileStatus* status) override {
      looked.push_back(name);
      if (std::count(looked.begin(), looked.end(), "s.wav") == 2) {
        files["s.wav"].modified_ns += 1;  // rewritten between the proof and the rename
      }
      return FakeHost::status_of(directory, name, status);
    }
  } host;
  linked(&host, "s");
  const LeftoverCounts counts = report_leftovers(host, test::here(), "*.wav", false);
  EXPECT_EQ(counts.finished, 0u);
  EXPECT_EQ(host.files.count("s.snd"), 1u);
  EXPECT_EQ(host.files["s.wav"].bytes, alaw_file(kCodes));
}

// A proven set whose swap cannot be finished (a directory took the source's name) is named,
// with commands only where every name prints as it stands.
TEST(ReportLeftovers, NamesWhatItCannotFinishWithCommandsOnlyForNamesTypedAsShown) {
#ifdef _WIN32
  GTEST_SKIP() << "the commands here are a POSIX shell's; cmd's are move and del";
#endif
  struct Case {
    std::string stem;
    std::string report;
  };
  const Case kCases[] = {
      {"it's",
       "Left by a stopped run: 'it's.voc' is the original of 'it's.wav', 'it's.snd' its PCM "
       "file. To finish: mv -n -T -- 'it'\\''s.snd' 'it'\\''s.wav' To undo: mv -n -T -- "
       "'it'\\''s.voc' 'it'\\''s.wav' && rm -- 'it'\\''s.snd'\a\n"},
      {"b\\n",
       "Left by a stopped run: 'b\\\\n.voc' is the original of 'b\\\\n.wav', 'b\\\\n.snd' its PCM "
       "file. Their names cannot be typed as shown: finish or undo it by hand.\a\n"},
  };
  for (const Case& c : kCases) {
    FakeHost host;
    renamed(&host, c.stem);
    host.others.insert(c.stem + ".wav");
    const LeftoverCounts counts = report_leftovers(host, test::here(), "*.wav", false);
    EXPECT_EQ(host.console, c.report) << c.stem;
    EXPECT_EQ(counts.named, 1u) << c.stem;
    EXPECT_EQ(host.files.size(), 2u) << c.stem;
  }
}

}  // namespace
}  // namespace vorma
