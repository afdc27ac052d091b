// SPDX-License-Identifier: Apache-2.0
#include "driver/batch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "support/console_text.h"
#include "support/fake_host.h"
#include "support/wave_files.h"

namespace vorma {
namespace {

using test::alaw_file;
using test::FakeHost;

// Runs the batch with these arguments after the program name, and returns the console text that
// follows the banner.
std::string run(FakeHost& host, std::vector<std::string> arguments, int status = 0) {
  arguments.insert(arguments.begin(), "vorma");
  EXPECT_EQ(run_batch(host, CommandLine{arguments}), status);
  EXPECT_EQ(host.console.compare(0, test::banner().size(), test::banner()), 0);
  return host.console.substr(test::banner().size());
}

TEST(RunBatch, WithoutAPatternPrintsTheUsage) {
  FakeHost host;
  host.files["a.wav"] = {alaw_file("x")};
  EXPECT_EQ(run(host, {}), test::usage(true));
  EXPECT_EQ(host.files.size(), 1u);
}

TEST(RunBatch, ConvertsTheMatchesInNameOrderAndEachOnce) {
  FakeHost host;
  host.files["b.wav"] = {alaw_file("x")};
  host.files["a.wav"] = {alaw_file("y")};
  host.files["notes.txt"] = {"not audio"};
  // *.* matches the backups the first conversions make, but they are not offered in this run.
  EXPECT_EQ(run(host, {"*.*"}),
            "a.wav -> a.snd : \n. OK.\n"
            "b.wav -> b.snd : \n. OK.\n"
            "notes.txt -> notes.snd : \nNo wave file.\n");
  EXPECT_EQ(host.files.count("a.voc") + host.files.count("b.voc"), 2u);
}

TEST(RunBatch, SearchesThePatternsDirectory) {
  FakeHost host;
  host.files["in/m1.wav"] = {alaw_file("x")};
  host.files["m2.wav"] = {alaw_file("x")};
  EXPECT_EQ(run(host, {"in/*.wav"}), test::converted("in/m1.wav", 1));
}

TEST(RunBatch, TakesNamesAShellExpandedAsNamesAndPatternsAsPatterns) {
  FakeHost host;
  host.files["a.wav"] = {"a"};
  host.files["a*1.wav"] = {"s"};
  host.files["ab1.wav"] = {"x"};
  host.files["b.wav"] = {"b"};
  host.files["--help.wav"] = {"h"};
  const auto line = [](const std::string& name) { return test::rejected(name, "No wave file.\n"); };
  struct Case {
    std::vector<std::string> arguments;
    std::string console;
    int status = 0;
  };
  const std::vector<Case> cases = {
      // Names a shell made of a pattern: each as it stands, even one holding a wildcard.
      {{"a*1.wav", "a.wav", "b.wav"}, line("a*1.wav") + line("a.wav") + line("b.wav")},
      {{"a.wav", "a*1.wav"}, line("a.wav") + line("a*1.wav")},
      {{"a*1.wav"}, line("a*1.wav") + line("ab1.wav")},  // one operand is a pattern
      {{"a*", "b.wav"}, line("a*1.wav") + line("a.wav") + line("ab1.wav")},  // and a stray one
      {{"gone.wav", "b*"}, line("b.wav")},         // a first that is no file: each a pattern
      {{"--", "--help.wav"}, line("--help.wav")},  // "--" ends the options
      {{"--", "--help.wav", "a.wav"}, line("--help.wav") + line("a.wav")},
      {{"--", "--help"}, ""},  // a pattern that matches nothing
      {{"--"}, test::usage(true)},
      {{"--help", "a.wav"}, test::usage(false)},
      {{"-h"}, test::usage(false)},
      {{"-z", "a.wav"}, "Unknown option '-z'.\a\n" + test::usage(false), 2},
      {{"--dry"}, "Unknown option '--dry'.\a\n" + test::usage(false), 2},
      {{"a.wav", "-n"}, "Option '-n' must come before the pattern.\a\n" + test::usage(false), 2},
      // A name that would forge lines, taken for an option: shown escaped like any name.
      {{"-x\r\x1b[2K\n. OK.\n.wav"},
       "Unknown option '-x\\r\\033[2K\\n. OK.\\n.wav'.\a\n" + test::usage(false),
       2},
      {{"-\xe2\x80\xa8"}, "Unknown option '-\\u2028'.\a\n" + test::usage(false), 2},
  };
  for (const Case& c : cases) {
    host.console.clear();
    EXPECT_EQ(run(host, c.arguments, c.status), c.console) << c.arguments[0];
  }
  EXPECT_EQ(host.files.size(), 5u);
}

TEST(RunBatch, EndsAfterAnInterruption) {
  FakeHost host;
  host.files["a.wav"] = {alaw_file("x")};
  host.signal_number = 15;
  EXPECT_EQ(run_batch(host, CommandLine{{"vorma", "*.wav"}}), 0);
  EXPECT_EQ(host.files.size(), 1u);
}

TEST(RunBatch, SyncsEachDirectoryWithASwapOnceAtTheEnd) {
  FakeHost host;
  host.files["a.wav"] = {alaw_file("x")};
  host.files["b.wav"] = {alaw_file("y")};
  host.files["calls/c.wav"] = {alaw_file("z")};
  host.files["calls/n.txt"] = {"not audio"};
  host.files["notes/n.wav"] = {"not audio"};
  // As a shell that expanded the patterns would pass them: the same directory many times.
  run(host, {"a.wav", "b.wav", "calls/c.wav", "calls/n.txt", "notes/n.wav"});
  std::vector<std::string> synced;
  std::copy_if(
      host.operations.begin(), host.operations.end(), std::back_inserter(synced),
      [](const std::string& operation) { return operation.rfind("sync directory", 0) == 0; });
  EXPECT_EQ(synced, (std::vector<std::string>{"sync directory ", "sync directory calls/"}));
}

TEST(RunBatch, SaysSoWhenADirectoryCannotBeSynced) {
  struct NoDirectorySyncs : FakeHost {
    bool sync_directory(Directory& /*directory*/) override { return false; }
  } host;
  host.files["calls/a.wav"] = {alaw_file("x")};
  host.files["b.wav"] = {alaw_file("y")};
  EXPECT_EQ(run(host, {"calls/*.wav"}, 1),
            "calls/a.wav -> calls/a.snd : \n. OK.\nSync of 'calls/' failed!\a\n");
  host.console.clear();
  EXPECT_EQ(run(host, {"*.wav"}, 1), "b.wav -> b.snd : \n. OK.\nSync of '.' failed!\a\n");
  EXPECT_NE(host.errors.find("vorma: .: cannot sync: Injected error\n"), std::string::npos);
}

// Names a shell expanded: each directory is identified before the first file is touched, and at
// its turn must still be that directory. One swapped meanwhile, or one that could not be opened
// then, has its names refused; the others are converted.
TEST(RunBatch, RefusesTheNamesOfADirectoryThatChangedSinceTheRunStarted) {
  for (const bool absent_at_start : {false, true}) {
    struct SwappingHost : FakeHost {
      explicit SwappingHost(bool absent) : absent_at_start(absent) {}
      const bool absent_at_start;
      bool swapped = false;
      std::set<std::string> opened;
      std::unique_ptr<Directory> open_directory(const std::string& prefix) override {
        if (prefix == "rec/" && absent_at_start && opened.insert(prefix).second) {
          return nullptr;
        }
        return FakeHost::open_directory(prefix);
      }
      bool status_of(Directory& directory, const std::string& name, FileStatus* status) override {
        if (name != ".") return FakeHost::status_of(directory, name, status);
        status->inode = directory.prefix() == "rec/" && swapped ? 99 : directory.prefix().size();
        return true;
      }
      std::unique_ptr<TargetFile> create_exclusive(Directory& directory,
                                                   const std::string& name) override {
        swapped = true;  // while the first file is written, rec/ is re-pointed
        return FakeHost::create_exclusive(directory, name);
      }
    } host(absent_at_start);
    host.files["a/first.wav"] = {alaw_file("x")};
    host.files["rec/x.wav"] = {alaw_file("y")};
    run(host, {"a/first.wav", "rec/x.wav"}, 1);
    EXPECT_NE(host.errors.find("rec/x.wav: cannot open rec/: it is not the folder it was when the "
                               "run started"),
              std::string::npos)
        << host.errors;
    EXPECT_EQ(host.files.count("a/first.voc"), 1u) << absent_at_start;
    EXPECT_EQ(host.files.count("rec/x.voc"), 0u) << absent_at_start;
    EXPECT_EQ(host.files["rec/x.wav"].bytes, alaw_file("y")) << absent_at_start;
  }
}

}  // namespace
}  // namespace vorma
