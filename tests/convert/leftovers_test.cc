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

// A file put under the source's name, or under the PCM file's, between the proof and the
// rename is not replaced, and neither name changes.
TEST(ReportLeftovers, FinishesOnlyWhileEachNameHoldsWhatWasProven) {
  for (const std::string changed : {"s.wav", "s.snd"}) {
    struct ChangingHost : FakeHost {
      std::string changed;
      Replaced rename_replace(Directory& directory, const std::string& from,
                              const FileIdentity& from_is, const std::string& to,
                              const FileIdentity& to_is) override {
        files[changed] = {"put there meanwhile"};
        return FakeHost::rename_replace(directory, from, from_is, to, to_is);
      }
    } host;
    host.changed = changed;
    linked(&host, "s");
    const LeftoverCounts counts = report_leftovers(host, test::here(), "*.wav", false);
    EXPECT_EQ(counts.finished, 0u) << changed;
    EXPECT_EQ(counts.named, 0u) << changed;
    EXPECT_EQ(host.files.count(changed == "s.wav" ? "s.snd" : "s.wav"), 1u) << changed;
    EXPECT_EQ(host.files[changed].bytes, "put there meanwhile") << changed;
    EXPECT_EQ(host.files["s.voc"].bytes, alaw_file(kCodes)) << changed;
  }
}

// A name that is its own backup (the pattern *.voc, in any case) is never a set's source:
// finishing it would put the PCM file over the original.
TEST(ReportLeftovers, NeverTakesANameForItsOwnBackup) {
  for (const std::string pattern : {"*.voc", "*.VOC"}) {
    FakeHost host;
    renamed(&host, "a");
    const LeftoverCounts counts = report_leftovers(host, test::here(), pattern, false);
    EXPECT_EQ(counts.finished, 0u) << pattern;
    EXPECT_EQ(host.console, "") << pattern;
    EXPECT_EQ(host.files.size(), 2u) << pattern;
    EXPECT_EQ(host.files["a.voc"].bytes, alaw_file(kCodes)) << pattern;
  }
}

// A proven set whose swap cannot be finished (a directory took the source's name) is named with
// what blocks it; no command is offered.
TEST(ReportLeftovers, NamesWhatBlocksASetItCannotFinish) {
  FakeHost host;
  renamed(&host, "it's\n");
  host.others.insert("it's\n.wav");
  const LeftoverCounts counts = report_leftovers(host, test::here(), "*.wav", false);
  EXPECT_EQ(host.console,
            "Left by a stopped run: 'it's\\n.voc' is the original of 'it's\\n.wav', "
            "'it's\\n.snd' its PCM file. It cannot be finished: Injected error. Once that is "
            "cleared, a run finishes it.\a\n");
  EXPECT_EQ(counts.named, 1u);
  EXPECT_EQ(host.files.size(), 2u);
}

// What a power cut leaves of a PCM file beside its original (no backup yet): where a run makes
// it without a name, only the whole file, its source's; elsewhere any length as written, its
// unwritten pages zeros, of the source's owner or still as a run created it (0600, the run's
// user) -- but never root's own file of another kind beside another user's recording.
TEST(ReportLeftovers, MakesAnewOnlyWhatARunCanHaveLeftBeforeTheSwap) {
  // Two blocks of codes as the comparison reads them: the unwritten page lies in the second.
  const std::string codes = codes_sequence(100'000);
  const std::string pcm = pcm_file(codes);
  std::string holes = pcm;
  std::fill(holes.begin() + 139264, holes.begin() + 143360, '\0');  // a page left unwritten
  struct Case {
    const char* what;
    std::string bytes;
    uint32_t owner;
    uint32_t permissions;
    bool unnamed;
    bool made_anew;
  };
  const Case kCases[] = {
      {"whole, the source's", pcm, 1001, 0644, true, true},
      {"whole, root's beside another's", pcm, 0, 0644, true, false},
      {"the start of it", pcm.substr(0, 100), 1001, 0644, true, false},
      {"empty, root's, as created", "", 0, 0600, true, false},
      {"named at once: the start of it, the source's", pcm.substr(0, 100), 1001, 0644, false, true},
      {"named at once: empty, as created", "", 0, 0600, false, true},
      {"named at once: empty, root's marker", "", 0, 0644, false, false},
      {"named at once: unwritten pages", holes, 1001, 0644, false, true},
      {"named at once: all zeros in full, root's", std::string(pcm.size(), '\0'), 0, 0644, false,
       true},
      {"named at once: other bytes", std::string(pcm.size(), '\1'), 1001, 0644, false, false},
  };
  for (const Case& c : kCases) {
    FakeHost host;
    host.unnamed = c.unnamed;
    host.files["s.wav"] = {alaw_file(codes)};
    host.files["s.wav"].owner = 1001;
    host.files["s.snd"] = {c.bytes, c.permissions};
    host.files["s.snd"].owner = c.owner;
    report_leftovers(host, test::here(), "*.wav", false);
    EXPECT_EQ(host.files.count("s.snd"), c.made_anew ? 0u : 1u) << c.what;
  }
}

// Stopped between the exchange and the removal of the name it left: the PCM file under the
// source's name, the original under the backup's and, a second name of it, under the temporary
// name. The next run removes that name; the same state with a file under the source's name that
// is not the conversion is left alone.
TEST(ReportLeftovers, RemovesTheSecondNameAnExchangeLeft) {
  for (const bool converted : {true, false}) {
    FakeHost host;
    host.files["s.voc"] = {alaw_file(kCodes)};
    host.files["s.voc"].inode = 7;
    host.files["s.snd"] = host.files["s.voc"];
    host.files["s.wav"] = {converted ? pcm_file(kCodes) : std::string("other bytes")};
    const LeftoverCounts counts = report_leftovers(host, test::here(), "*.wav", false);
    EXPECT_EQ(counts.finished, converted ? 1u : 0u);
    EXPECT_EQ(host.files.count("s.snd"), converted ? 0u : 1u);
    EXPECT_EQ(host.files["s.voc"].bytes, alaw_file(kCodes));
  }
}

// With the source's name missing, the PCM file is renamed to it; should another file have taken
// the temporary name meanwhile, what moved is moved back, and nothing is finished.
TEST(ReportLeftovers, MovesBackWhatWasNotTheProvenPcmFile) {
  struct SwappingHost : FakeHost {
    bool rename_no_replace(Directory& directory, const std::string& from,
                           const std::string& to) override {
      if (from == "s.snd" && files["s.snd"].bytes == pcm_file(kCodes)) {
        files["s.snd"] = {"put there meanwhile"};
      }
      return FakeHost::rename_no_replace(directory, from, to);
    }
  } host;
  renamed(&host, "s");
  const LeftoverCounts counts = report_leftovers(host, test::here(), "*.wav", false);
  EXPECT_EQ(counts.finished, 0u);
  EXPECT_EQ(host.files.count("s.wav"), 0u);
  EXPECT_EQ(host.files["s.snd"].bytes, "put there meanwhile");
  EXPECT_EQ(host.files["s.voc"].bytes, alaw_file(kCodes));
}

}  // namespace
}  // namespace vorma
