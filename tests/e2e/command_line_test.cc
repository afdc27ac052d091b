// SPDX-License-Identifier: Apache-2.0
// The command line as a new user meets it, with the built binary: options, names a shell
// expanded, a dry run that changes nothing, and an undo that puts back only what it should.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "support/console_text.h"
#include "support/scratch_dir.h"
#include "support/tool_process.h"
#include "support/wave_files.h"

namespace vorma {
namespace {

using test::alaw_file;
using test::banner;
using test::codes_sequence;
using test::converted;
using test::Files;
using test::pcm_file;
using test::rejected;
using test::run_vorma;
using test::ScratchDir;
using test::usage;

// Each row runs the binary once in a fresh directory seeded with `start`, then checks the exit
// status, the console after the banner and the whole directory; usage errors end with 2 and touch
// nothing.
TEST(CommandLine, EachLineGivesItsStatusTextAndFiles) {
  // The A-law files by their sample codes, and one that is no audio.
  const std::map<std::string, std::string> codes = {
      {"a.wav", "a"},      {"b.wav", "b"},   {"x*1.wav", "star"}, {"xy1.wav", "xy"},
      {"q?.wav", "quest"}, {"qq.wav", "qq"}, {"-n.wav", "dash"},
  };
  // notes.txt never matches *.wav, so it stays in every expected directory and shows that only
  // matched names are touched.
  Files start = {{"notes.txt", "not audio"}};
  // Each A-law file carries its own sample codes, so each converted file and its backup can be
  // told apart from the others.
  for (const auto& [name, sample_codes] : codes) start[name] = alaw_file(sample_codes);
  // `start` with these files converted.
  const auto after = [&start, &codes](const std::vector<std::string>& names) {
    // For each name, the A-law bytes move to the backup name and the name gets the PCM file of the
    // same codes. For example, "a.wav" gives substr(0, 2) + "voc" = "a.voc".
    Files files = start;
    for (const std::string& name : names) {
      // The backup must be copied before the next line overwrites the entry it is copied from.
      files[name.substr(0, name.size() - 3) + "voc"] = files[name];
      files[name] = pcm_file(codes.at(name));
    }
    return files;
  };
  const auto no_backup = [](const std::string& stem) {
    // The undo's console text for a stem without a backup. For example, "a" gives "a.wav <- a.voc
    // : \nNo backup 'a.voc' to restore.\n".
    return stem + ".wav <- " + stem + ".voc : \nNo backup '" + stem + ".voc' to restore.\n";
  };
  const auto would = [](const std::string& name) {
    return rejected(name, "Would be converted.\n");
  };
  // The files appear in byte order: '-' sorts before letters, "q?" sorts before "qq" because '?'
  // is below 'q', and "x*1" sorts before "xy1" because '*' is below 'y'.
  const std::string all_wav = would("-n.wav") + would("a.wav") + would("b.wav") + would("q?.wav") +
                              would("qq.wav") + would("x*1.wav") + would("xy1.wav");
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string console;  // after the banner
    // The whole directory expected after the run, `start` included.
    Files files;
  };
  // With no arguments, or only "--", the usage is shown with its argument set to true. A single
  // "x*1.wav" is matched as a pattern and also takes xy1.wav, while the four names a shell would
  // pass are each taken as they stand.
  const std::vector<Case> cases = {
      {{"--dry-run", "*.wav"}, 0, all_wav, start},
      {{"-n", "*.wav"}, 0, all_wav, start},
      {{"-n", "--", "-n.wav"}, 0, would("-n.wav"), start},
      {{"-z", "*.wav"}, 2, "Unknown option '-z'.\a\n" + usage(false), start},
      {{"--dry-run=yes", "*.wav"}, 2, "Unknown option '--dry-run=yes'.\a\n" + usage(false), start},
      {{"*.wav", "--dry-run"},
       2,
       "Option '--dry-run' must come before the pattern.\a\n" + usage(false),
       start},
      {{"-h"}, 0, usage(false), start},
      {{"--help", "*.wav"}, 0, usage(false), start},
      {{"-V"}, 0, test::version_lines(), start},
      {{"--version", "*.wav"}, 0, test::version_lines(), start},
      {{}, 0, usage(true), start},
      {{"--"}, 0, usage(true), start},
      {{"--", "-n.wav"}, 0, converted("-n.wav", 1), after({"-n.wav"})},
      {{"./-n.wav"}, 0, converted("./-n.wav", 1), after({"-n.wav"})},
      // What a shell makes of *.wav: every name as it stands, those holding * and ? too.
      {{"a.wav", "-n.wav", "q?.wav", "x*1.wav"},
       0,
       converted("a.wav", 1) + converted("-n.wav", 1) + converted("q?.wav", 1) +
           converted("x*1.wav", 1),
       after({"-n.wav", "a.wav", "q?.wav", "x*1.wav"})},
      {{"x*1.wav"},
       0,
       converted("x*1.wav", 1) + converted("xy1.wav", 1),
       after({"x*1.wav", "xy1.wav"})},
      {{"--undo", "*.wav"},
       0,
       no_backup("-n") + no_backup("a") + no_backup("b") + no_backup("q?") + no_backup("qq") +
           no_backup("x*1") + no_backup("xy1"),
       start},
      // A name starting with '-' first is refused as an option, and nothing is touched.
      {{"-n.wav", "a.wav"}, 2, "Unknown option '-n.wav'.\a\n" + usage(false), start},
  };
  for (const Case& c : cases) {
    std::string line;
    // This only builds the text for the trace, so a failing row names its command line.
    for (const std::string& argument : c.arguments) line += " " + argument;
    SCOPED_TRACE("vorma" + line);
    // A fresh directory for each row keeps one row's conversions from changing what the next row
    // finds.
    ScratchDir dir;
    for (const auto& [name, bytes] : start) dir.write(name, bytes);
    const auto run = run_vorma(dir.path(), c.arguments);
    EXPECT_EQ(run.exit_status, c.status);
    const std::string expected = banner() + c.console;
    // The banner comes first even for usage errors, help and version.
    EXPECT_EQ(run.output, expected);
    EXPECT_TRUE(dir.files() == c.files);
  }
}

// Standard error with the summary's time taken out: "in 0.01 s" reads "in T s".
std::string errors_of(std::string errors) {
  // The time is cut out from after " in " up to the next " s\n". For example, "... in 0.01 s\n"
  // keeps " in " and puts "T" in place of "0.01". Moving past " in " stops the search from finding
  // the same place again.
  for (size_t at = 0; (at = errors.find(" in ", at)) != std::string::npos;) {
    const size_t end = errors.find(" s\n", at);
    // With no " s\n" after it, there is nothing left to replace, so the loop stops.
    if (end == std::string::npos) break;
    errors.replace(at + 4, end - at - 4, "T");
    at += 4;
  }
  return errors;
}

// A script reads the exit status and standard error: 0 where every file was converted or is
// not one to convert, 1 where any failed, each failure with its reason, and a summary; the
// console lines stay as they were.
TEST(CommandLine, TheStatusAndStandardErrorSayWhatHappened) {
  // These files are shared by every case: two convert, one is not a wave and one is already PCM. A
  // case's `extra` files are written over them or beside them.
  const Files start = {{"a.wav", alaw_file("a")},
                       {"b.wav", alaw_file("b")},
                       {"notes.wav", "not audio"},
                       {"pcm.wav", pcm_file("p")}};
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    Files extra;
    int status;
    std::string console;  // after the banner ("" with --quiet: no banner either)
    std::string errors;
  };
  // Every standard-error line starts with this prefix.
  const std::string line = "vorma: ";
  // Files left alone count toward neither failure nor status 1. A name given twice meets the PCM
  // file made by its first turn, and a dry run has to foretell that second turn as the real run
  // meets it.
  const std::vector<Case> cases = {
      {"every file converted or not for the tool",
       {"*.wav"},
       {},
       0,
       converted("a.wav", 1) + converted("b.wav", 1) + rejected("notes.wav", "No wave file.\n") +
           rejected("pcm.wav", "Wave file is not A-Law format.\n"),
       line + "2 converted, 2 left alone, 0 failed in T s\n"},
      {"a backup name taken",
       {"*.wav"},
       {{"b.voc", "an earlier backup"}},
       1,
       converted("a.wav", 1) + rejected("b.wav", "Backup 'b.voc' already exists!\a\n") +
           rejected("notes.wav", "No wave file.\n") +
           rejected("pcm.wav", "Wave file is not A-Law format.\n"),
       line + "b.wav: backup b.voc already exists\n" + line +
           "1 converted, 2 left alone, 1 failed in T s\n"},
      {"quiet: only the files not converted, no dots, no banner",
       {"-q", "*.wav"},
       {{"b.voc", "an earlier backup"}},
       1,
       rejected("b.wav", "Backup 'b.voc' already exists!\a\n") +
           rejected("notes.wav", "No wave file.\n") +
           rejected("pcm.wav", "Wave file is not A-Law format.\n"),
       line + "b.wav: backup b.voc already exists\n" + line +
           "1 converted, 2 left alone, 1 failed in T s\n"},
      {"nothing matched", {"*.aif"}, {}, 0, "", line + "*.aif: no file matches\n"},
      {"no such directory",
       {"nodir/*.wav"},
       {},
       0,
       "",
       line + "nodir/*.wav: cannot open nodir/: No such file or directory\n"},
      {"an undo with one refusal",
       {"--undo", "a.wav"},
       {{"a.voc", alaw_file("another")}},
       1,
       "a.wav <- a.voc : \n'a.wav' is not what this tool made of 'a.voc': left alone.\n",
       line + "a.wav: not what this tool made of a.voc\n" + line +
           "0 restored, 0 left alone, 1 failed in T s\n"},
      {"a name given twice, foretold as the real run meets it",
       {"-n", "a.wav", "a.wav"},
       {},
       0,
       rejected("a.wav", "Would be converted.\n") +
           rejected("a.wav", "Wave file is not A-Law format.\n"),
       line + "1 would be converted, 1 left alone, 0 would fail in T s\n"},
      {"an undo given a name twice, foretold as the real run meets it",
       {"-n", "--undo", "a.wav", "a.wav"},
       {{"a.voc", alaw_file("a")}, {"a.wav", pcm_file("a")}},
       0,
       "a.wav <- a.voc : \nWould be restored.\na.wav <- a.voc : \nNo backup 'a.voc' to restore.\n",
       line + "1 would be restored, 1 left alone, 0 would fail in T s\n"},
      {"the same undo for real",
       {"--undo", "a.wav", "a.wav"},
       {{"a.voc", alaw_file("a")}, {"a.wav", pcm_file("a")}},
       0,
       "a.wav <- a.voc : \n OK.\na.wav <- a.voc : \nNo backup 'a.voc' to restore.\n",
       line + "1 restored, 1 left alone, 0 failed in T s\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    for (const auto& [name, bytes] : start) dir.write(name, bytes);
    for (const auto& [name, bytes] : c.extra) dir.write(name, bytes);
    const auto run = run_vorma(dir.path(), c.arguments);
    EXPECT_EQ(run.exit_status, c.status);
    // Quiet mode is recognised only when -q is the first argument, and then not even the banner is
    // printed.
    const bool quiet = c.arguments.front() == "-q";
    EXPECT_EQ(run.output, (quiet ? "" : banner()) + c.console);
    EXPECT_EQ(errors_of(run.errors), c.errors);
  }
}

// Every file's fate line, by its name: what follows its own line, without the dots.
std::map<std::string, std::string> fates(const std::string& output) {
  // The first line (the banner) is skipped. A line holding " -> " and ending in " : " starts a
  // file, and every other line is added to that file's fate with its leading progress dots
  // removed.
  std::map<std::string, std::string> found;
  std::string name;
  // find returns npos + 1, which is 0, when no newline exists, so the loop would then start at the
  // beginning of the text.
  size_t at = output.find('\n') + 1;  // after the banner
  while (at < output.size()) {
    const size_t end = output.find('\n', at);
    const std::string line = output.substr(at, end - at);
    const size_t arrow = line.find(" -> ");
    if (arrow != std::string::npos && line.size() > 3 && line.substr(line.size() - 3) == " : ") {
      name = line.substr(0, arrow);
    } else {
      found[name] += line.substr(line.find_first_not_of('.')) + "\n";
    }
    at = end + 1;
  }
  return found;
}

// Names, bytes and modification and change times of every file.
std::map<std::string, std::string> state(const ScratchDir& dir) {
  // lstat reports the entry itself and does not follow a link. The bytes, the modification time
  // and the change time are kept to the nanosecond, so rewriting the same bytes, or a rename that
  // puts a file back, would still show as a change.
  std::map<std::string, std::string> seen;
  for (const auto& [name, bytes] : dir.files()) {
    struct stat info = {};
    ::lstat((dir / name).c_str(), &info);
    seen[name] = bytes + "|" + std::to_string(info.st_mtim.tv_sec) + "." +
                 std::to_string(info.st_mtim.tv_nsec) + "|" + std::to_string(info.st_ctim.tv_sec) +
                 "." + std::to_string(info.st_ctim.tv_nsec);
  }
  return seen;
}

// The dry run counts as having failed and has to end with the same status as the real run that
// follows it.
TEST(DryRun, ChangesNothingAndForetellsEveryFate) {
  ScratchDir dir;
  dir.write("a.wav", alaw_file(codes_sequence(2500)));
  dir.write("pcm.wav", pcm_file("abc"));
  dir.write("text.wav", "not audio");
  // Only the first 30 bytes of an A-law file are kept, so the file is cut short.
  dir.write("short.wav", alaw_file("abc").substr(0, 30));
  dir.write("kept.wav", alaw_file("k"));
  dir.write("kept.voc", "an earlier backup");
  dir.write("busy.wav", alaw_file("b"));
  dir.write("busy.snd", "left by a killed run");
  // take.aif comes first and takes take.voc: take.wav then finds its backup name taken.
  dir.write("take.aif", alaw_file("aif"));
  // take.aif comes before take.wav because 'a' sorts below 'w'.
  dir.write("take.wav", alaw_file("wav"));
  dir.write("m1.voc", alaw_file("its own backup name"));
  const auto before = state(dir);

  // *.* matches every file here, .voc and .snd included, which is why eleven fates are expected.
  const auto dry = run_vorma(dir.path(), {"--dry-run", "*.*"});
  EXPECT_EQ(dry.exit_status, 1);
  EXPECT_TRUE(state(dir) == before);

  const auto real = run_vorma(dir.path(), {"*.*"});
  EXPECT_EQ(real.exit_status, dry.exit_status);
  std::map<std::string, std::string> foretold = fates(dry.output);
  for (auto& [name, fate] : foretold) {
    // This is the only wording allowed to differ between the two runs. Every other fate, failures
    // included, must match exactly.
    if (fate == "Would be converted.\n") fate = " OK.\n";
  }
  EXPECT_EQ(foretold, fates(real.output));
  EXPECT_EQ(foretold.size(), 11u);
  EXPECT_EQ(foretold["take.wav"], "Backup 'take.voc' already exists!\a\n");
  // busy.snd is the temporary name, and a file already under it stops the conversion.
  EXPECT_EQ(foretold["busy.wav"], "Open 'busy.snd' is failed!\a\n");
}

TEST(Undo, PutsBackOnlyWhatThisToolMadeAndOnlyOnce) {
  ScratchDir dir;
  const Files originals = {
      {"m1.wav", alaw_file(codes_sequence(5000))},
      {"m2.wav", alaw_file(codes_sequence(3000, 7), 2, 16000)},
      {"edited.wav", alaw_file(codes_sequence(2000, 1))},
      {"take.wav", alaw_file("wav")},
      {"take.aif", alaw_file("aif")},
  };
  for (const auto& [name, bytes] : originals) dir.write(name, bytes);
  // take.aif is converted first and takes take.voc, so take.wav fails and keeps its A-law bytes
  // (checked below).
  run_vorma(dir.path(), {"*.*"});
  // This file is written after the run, so it has no backup to restore from.
  dir.write("never.wav", alaw_file("never converted"));
  std::string edited = dir.read("edited.wav");
  // Flipping the low bit of byte 100, a PCM sample past the header, means the file no longer
  // matches what the tool would make of edited.voc.
  edited[100] = static_cast<char>(edited[100] ^ 1);  // a sample edited after the conversion
  dir.write("edited.wav", edited);
  ASSERT_EQ(dir.read("take.voc"), originals.at("take.aif"));  // take.wav kept its A-law

  // The dry undo runs first, so it sees the same converted state as the real undo does.
  const auto dry = run_vorma(dir.path(), {"--dry-run", "--undo", "*.wav"});
  const Files converted_state = dir.files();
  const auto undo = run_vorma(dir.path(), {"--undo", "*.wav"});
  const std::string left_alone = "' is not what this tool made of '";
  EXPECT_EQ(undo.output, banner() + "edited.wav <- edited.voc : \n'edited.wav" + left_alone +
                             "edited.voc': left alone.\n" + "m1.wav <- m1.voc : \n OK.\n" +
                             "m2.wav <- m2.voc : \n OK.\n" +
                             "never.wav <- never.voc : \nNo backup 'never.voc' to restore.\n" +
                             "take.wav <- take.voc : \n'take.wav" + left_alone +
                             "take.voc': left alone.\n");
  std::string foretold = dry.output;
  for (size_t at; (at = foretold.find("Would be restored.\n")) != std::string::npos;) {
    // The length 19 is the size of "Would be restored.\n".
    foretold.replace(at, 19, " OK.\n");
  }
  EXPECT_EQ(foretold, undo.output);
  Files files = dir.files();
  EXPECT_EQ(files.at("m1.wav"), originals.at("m1.wav"));
  EXPECT_EQ(files.at("m2.wav"), originals.at("m2.wav"));
  EXPECT_EQ(files.count("m1.voc") + files.count("m2.voc"), 0u);
  EXPECT_EQ(files.at("edited.wav"), edited);
  EXPECT_EQ(files.at("edited.voc"), originals.at("edited.wav"));
  EXPECT_EQ(files.at("take.wav"), originals.at("take.wav"));
  EXPECT_EQ(files.at("take.voc"), originals.at("take.aif"));
  // The restore removes m1.voc and m2.voc; the refused files keep their backups.
  EXPECT_EQ(converted_state.size(), files.size() + 2);

  // The pair's converted member is restored by its own name; a second undo changes nothing.
  EXPECT_EQ(run_vorma(dir.path(), {"--undo", "take.aif"}).output,
            banner() + "take.aif <- take.voc : \n OK.\n");
  files = dir.files();
  EXPECT_EQ(files.at("take.aif"), originals.at("take.aif"));
  // The repeated undo meets edited.wav and take.wav again and leaves them alone, as before.
  run_vorma(dir.path(), {"--undo", "*.*"});
  EXPECT_TRUE(dir.files() == files);
}

// Files made by each curve, mixed in one folder: a dry run foretells with the options given,
// the undo recognises every curve without being told, and so does the next run when it finds
// what a stopped run left.
TEST(Curves, EveryModeKnowsEachCurve) {
  ScratchDir dir;
  const std::string alaw = alaw_file(codes_sequence(3000, 5));
  // This is a wave file that is not A-law, so it can be converted only under --mu-law.
  const std::string mulaw = test::riff_wave(
      {{"fmt ", test::format_block(7, 1, 8000, 8)}, {"data", codes_sequence(2000)}});
  dir.write("tool.wav", alaw);
  dir.write("g711.wav", alaw);
  dir.write("mu.wav", mulaw);

  // Under --mu-law the A-law files are still foretold as converted, while without it mu.wav is
  // refused (checked next).
  const auto dry = run_vorma(dir.path(), {"-n", "--mu-law", "*.wav"});
  EXPECT_EQ(dry.output, banner() + rejected("g711.wav", "Would be converted.\n") +
                            rejected("mu.wav", "Would be converted.\n") +
                            rejected("tool.wav", "Would be converted.\n"));
  EXPECT_EQ(run_vorma(dir.path(), {"-n", "mu.wav"}).output,
            banner() + rejected("mu.wav", "Wave file is not A-Law format.\n"));

  EXPECT_EQ(run_vorma(dir.path(), {"tool.wav"}).exit_status, 0);
  EXPECT_EQ(run_vorma(dir.path(), {"--g711", "g711.wav"}).exit_status, 0);
  EXPECT_EQ(run_vorma(dir.path(), {"--mu-law", "mu.wav"}).exit_status, 0);
  const std::string tool_pcm = dir.read("tool.wav");
  const std::string g711_pcm = dir.read("g711.wav");
  EXPECT_EQ(tool_pcm, pcm_file(codes_sequence(3000, 5)));
  // The default curve and --g711 give different PCM from the same A-law file, so the undo has to
  // tell them apart.
  EXPECT_NE(g711_pcm, tool_pcm);
  // G.711's landmark codes, from the standard's table: 0x55 gives -8, 0xD5 8.
  const std::string landmarks = alaw_file("\x55\xD5");
  dir.write("landmarks.wav", landmarks);
  EXPECT_EQ(run_vorma(dir.path(), {"--g711", "landmarks.wav"}).exit_status, 0);
  // The 46-byte header is skipped, leaving two 16-bit little-endian samples: F8 FF is -8 and 08 00
  // is 8.
  EXPECT_EQ(dir.read("landmarks.wav").substr(46), std::string("\xF8\xFF\x08\x00", 4));

  // A stopped run's sets, one per curve: the backup and the PCM file under its temporary name,
  // the source's name gone (as between the two renames of a file system without links).
  ScratchDir stopped;
  Files stopped_files;
  // Each set has the original under .voc and the PCM under .snd, and no .wav.
  for (const auto& [name, pcm, original] :
       {std::tuple{"tool", tool_pcm, alaw}, std::tuple{"g711", g711_pcm, alaw},
        std::tuple{"mu", dir.read("mu.wav"), mulaw}}) {
    stopped_files[std::string(name) + ".voc"] = original;
    stopped_files[std::string(name) + ".snd"] = pcm;
  }
  for (const auto& [name, content] : stopped_files) {
    stopped.write(name, content);
  }
  // A dry run says what it would finish, and finishes nothing.
  const auto foretold = run_vorma(stopped.path(), {"-n", "*.wav"});
  for (const char* name : {"g711", "mu", "tool"}) {
    EXPECT_NE(foretold.output.find(std::string("Left by a stopped run: '") + name +
                                   ".wav' would be finished: "),
              std::string::npos)
        << foretold.output;
  }
  // The dry run must leave the sets exactly as written.
  EXPECT_EQ(stopped.files(), stopped_files);
  const auto finished = run_vorma(stopped.path(), {"*.wav"});
  EXPECT_EQ(finished.exit_status, 0) << finished.output;
  for (const char* name : {"g711", "mu", "tool"}) {
    EXPECT_NE(finished.output.find(std::string("Left by a stopped run: '") + name +
                                   ".wav' is finished: "),
              std::string::npos)
        << finished.output;
  }
  // The G.711 PCM is finished as it stands, with no --g711 given, so the curve was recognised from
  // the bytes.
  EXPECT_EQ(stopped.read("g711.wav"), g711_pcm);

  const auto undo_dry = run_vorma(dir.path(), {"-n", "--undo", "*.wav"});
  // Not one file is refused: each PCM file, including landmarks.wav made with --g711, is
  // recognised as this tool's output without a curve option.
  EXPECT_EQ(undo_dry.output.find("left alone"), std::string::npos) << undo_dry.output;
  const auto undo = run_vorma(dir.path(), {"--undo", "*.wav"});
  EXPECT_EQ(undo.exit_status, 0) << undo.output;
  // Only the originals remain, with no backup left. landmarks.wav is back to its two A-law codes.
  EXPECT_TRUE(dir.files() == (Files{{"g711.wav", alaw},
                                    {"landmarks.wav", landmarks},
                                    {"mu.wav", mulaw},
                                    {"tool.wav", alaw}}));
}

}  // namespace
}  // namespace vorma
