// SPDX-License-Identifier: Apache-2.0
// The Windows build of the tool, run under Wine in scratch directories: what only a Windows
// host does (attributes, drive designators, backslashes, case-insensitive matching, UTF-16
// names), a file another Windows program holds open for writing left alone, and the same bytes
// as the POSIX build on a shared set of files.
//
// Not shown here: that a reparse point (a symbolic link, a junction) under a listed name is
// opened itself and refused, never followed (FILE_OPEN_REPARSE_POINT, and the attribute check
// after the open). Wine shows a POSIX symbolic link as the file it points to, not as a reparse
// point, and cannot make Windows links; the rule is proven for links on POSIX
// (tests/system/hostile_users.sh), and SECURITY.md says which protections hold on Windows.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <thread>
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
using test::file_line;
using test::pcm_file;
using test::rejected;
using test::ScratchDir;

using test::Files;

test::ToolExit run_windows(const std::string& directory, const std::vector<std::string>& args) {
  std::vector<std::string> words = {VORMA_WINDOWS_BINARY};
  words.insert(words.end(), args.begin(), args.end());
  return test::ToolProcess(VORMA_WINE, directory, words).finish();
}

// Runs a Windows command (cmd /c ...) in `directory` under Wine.
void run_cmd(const std::string& directory, const std::vector<std::string>& args) {
  std::vector<std::string> words = {"cmd", "/c"};
  words.insert(words.end(), args.begin(), args.end());
  const auto run = test::ToolProcess(VORMA_WINE, directory, words).finish();
  ASSERT_EQ(run.exit_status, 0) << run.output;
}

// The Windows path Wine gives a POSIX path: its Z: drive is the root.
std::string on_z(const std::string& path) {
  std::string windows = "Z:" + path;
  std::replace(windows.begin(), windows.end(), '/', '\\');
  return windows;
}

class Wine : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { setenv("WINEDEBUG", "-all", 1); }
};

TEST_F(Wine, GivesTheSameBytesAsThePosixBuild) {
  const Files inputs = {
      {"a-plain.wav", alaw_file(codes_sequence(2500))},
      {"b-stereo.wav", alaw_file(codes_sequence(3001, 9), 2, 44100)},
      {"c-chunks.wav", test::riff_wave({{"fmt ", test::format_block(6, 1, 8000, 8, 20)},
                                        {"fact", test::le32(700)},
                                        {"LIST", std::string(22, 'l')},
                                        {"data", codes_sequence(700, 3)},
                                        {"LIST", "ab"}})},
      {"d-text.wav", "not a wave file"},
      {"e-pcm.wav", pcm_file(codes_sequence(10))},
      {"f-short.wav", alaw_file("xyz").substr(0, 30)},
      {"g-kept.wav", alaw_file("x")},
      {"g-kept.voc", "an earlier backup"},
      {"h-taken.wav", alaw_file("y")},
      {"h-taken.snd", "unrelated"},
  };
  ScratchDir posix;
  ScratchDir windows;
  for (const auto& [name, bytes] : inputs) {
    posix.write(name, bytes);
    windows.write(name, bytes);
  }
  const auto on_posix = test::run_vorma(posix.path(), {"*.wav"});
  const auto on_windows = run_windows(windows.path(), {"*.wav"});
  EXPECT_EQ(on_posix.exit_status, 1);  // g-kept and h-taken failed
  EXPECT_EQ(on_windows.exit_status, on_posix.exit_status);
  EXPECT_EQ(on_windows.output, on_posix.output);
  // Each failure's reason on standard error, in the system's words, and the summary.
  EXPECT_NE(on_windows.errors.find("vorma: h-taken.wav: cannot create h-taken.snd: "),
            std::string::npos)
      << on_windows.errors;
  EXPECT_NE(on_windows.errors.find("vorma: 3 converted, 3 left alone, 2 failed in "),
            std::string::npos)
      << on_windows.errors;
  EXPECT_EQ(windows.files(), posix.files());
  EXPECT_NE(on_posix.output.find("h-taken.wav -> h-taken.snd : \nOpen 'h-taken.snd' is failed!"),
            std::string::npos);
}

TEST_F(Wine, SkipsHiddenAndSystemFilesAndMatchesWithoutCase) {
  ScratchDir dir;
  for (const char* name : {"hidden.wav", "system.wav", "readonly.wav", "M1.WAV", "Z0.wav",
                           "notes.wave", "recording.wavx"}) {
    dir.write(name, alaw_file("abc"));
  }
  run_cmd(dir.path(), {"attrib", "+h", "hidden.wav"});
  run_cmd(dir.path(), {"attrib", "+s", "system.wav"});
  run_cmd(dir.path(), {"attrib", "+r", "readonly.wav"});
  const auto run = run_windows(dir.path(), {"*.wav"});
  // In the order dir shows, and only the long names that match: notes.wave and recording.wavx
  // match *.wav by their short names (NOTES~1.WAV) alone.
  EXPECT_EQ(run.output, banner() + converted("M1.WAV", 1) + converted("readonly.wav", 1) +
                            converted("Z0.wav", 1));
  EXPECT_EQ(dir.read("notes.wave"), alaw_file("abc"));
  EXPECT_EQ(dir.read("recording.wavx"), alaw_file("abc"));
  const Files files = dir.files();
  EXPECT_EQ(files.at("M1.WAV"), pcm_file("abc"));
  EXPECT_EQ(files.at("M1.voc"), alaw_file("abc"));
  EXPECT_EQ(files.at("readonly.voc"), alaw_file("abc"));
  EXPECT_EQ(files.at("hidden.wav"), alaw_file("abc"));
  EXPECT_EQ(files.at("system.wav"), alaw_file("abc"));
  run_cmd(dir.path(), {"attrib", "-r", "readonly.voc"});
}

TEST_F(Wine, FollowsDriveDesignatorsAndBackslashes) {
  ScratchDir dir;
  ASSERT_EQ(::mkdir((dir / "in").c_str(), 0755), 0);
  dir.write("in/m1.wav", alaw_file("x"));
  dir.write("in/m2.wav", alaw_file("y"));
  dir.write("m3.wav", alaw_file("z"));
  const std::string in = on_z(dir / "in") + "\\";
  EXPECT_EQ(run_windows(dir.path(), {in + "m1.wav"}).output,
            banner() + converted(in + "m1.wav", 1));
  EXPECT_EQ(run_windows(dir.path(), {"in\\m2.*"}).output, banner() + converted("in\\m2.wav", 1));
  EXPECT_EQ(run_windows(dir.path(), {"z:*.wav"}).output, banner() + converted("z:m3.wav", 1));
  // Names a shell expanded (Git Bash) or files dropped on the tool: each argument is taken.
  EXPECT_EQ(run_windows(dir.path(), {"in\\m1.wav", "in\\m2.wav"}).output,
            banner() + rejected("in\\m1.wav", "Wave file is not A-Law format.\n") +
                rejected("in\\m2.wav", "Wave file is not A-Law format.\n"));
  // /? is the Windows way of asking for the usage.
  EXPECT_EQ(run_windows(dir.path(), {"/?"}).output, banner() + test::usage(false));
  const Files files = dir.files();
  EXPECT_EQ(files.size(), 6u);
  EXPECT_EQ(files.at("in/m2.voc"), alaw_file("y"));
  EXPECT_EQ(files.at("m3.voc"), alaw_file("z"));
}

TEST_F(Wine, HandlesNamesBeyondAsciiAndKeepsBackups) {
  ScratchDir dir;
  const std::string name = "\xC3\xA4rger-\xD0\xB6-\xE6\x97\xA5.wav";  // ärger-ж-日.wav
  const std::string stem = name.substr(0, name.size() - 4);
  dir.write(name, alaw_file("abc"));
  dir.write("kept.wav", alaw_file("def"));
  dir.write("kept.voc", "older");
  const auto run = run_windows(dir.path(), {"*.wav"});
  EXPECT_EQ(run.output, banner() + rejected("kept.wav", "Backup 'kept.voc' already exists!\a\n") +
                            converted(name, 1));
  const Files files = dir.files();
  EXPECT_EQ(files.at(name), pcm_file("abc"));
  EXPECT_EQ(files.at(stem + ".voc"), alaw_file("abc"));
  EXPECT_EQ(files.at("kept.voc"), "older");
  EXPECT_EQ(files.at("kept.wav"), alaw_file("def"));
}

// Wine keeps the read-only attribute as the absence of write bits, and the last-write time as
// the modification time, to 100 ns.
TEST_F(Wine, KeepsTheReadOnlyAttributeAndTheTimes) {
  ScratchDir dir;
  const std::string codes = codes_sequence(1200);
  dir.write("ro.wav", alaw_file(codes));
  dir.write("rw.wav", alaw_file(codes));
  const timespec times[2] = {{1'600'000'000, 123'456'700}, {1'500'000'000, 987'654'300}};
  for (const char* name : {"ro.wav", "rw.wav"}) {
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir / name).c_str(), times, 0), 0);
  }
  ASSERT_EQ(::chmod((dir / "ro.wav").c_str(), 0444), 0);
  const auto run = run_windows(dir.path(), {"*.wav"});
  EXPECT_EQ(run.output, banner() + converted("ro.wav", 2) + converted("rw.wav", 2));
  for (const char* name : {"ro.wav", "rw.wav"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(dir.read(name), pcm_file(codes));
    struct stat info = {};
    ASSERT_EQ(::stat((dir / name).c_str(), &info), 0);
    EXPECT_EQ(info.st_mtim.tv_sec, times[1].tv_sec);
    EXPECT_EQ(info.st_mtim.tv_nsec, times[1].tv_nsec);
    EXPECT_EQ((info.st_mode & 0222) == 0, std::string(name) == "ro.wav");
  }
}

// What Wine does on the POSIX side for a read-only source and for a writable one: each PCM file
// flushed (fsync, which Wine's server makes of FlushFileBuffers) before its swap, the read-only
// one swapped by two renames, as a rename cannot replace a read-only file, the other by a hard
// link and a rename. strace follows a server of its own, started after any running one ends.
TEST_F(Wine, FlushesBeforeTheSwapAndRenamesAReadOnlySourceTwice) {
  const std::string strace = "/usr/bin/strace";
  if (::access(strace.c_str(), X_OK) != 0) GTEST_SKIP() << "strace is missing";
  ScratchDir dir;
  dir.write("ro.wav", alaw_file(codes_sequence(3000)));
  dir.write("rw.wav", alaw_file(codes_sequence(3000)));
  ASSERT_EQ(::chmod((dir / "ro.wav").c_str(), 0444), 0);
  const std::string wine_directory =
      std::string(VORMA_WINE).substr(0, std::string(VORMA_WINE).rfind('/'));
  test::ToolProcess(wine_directory + "/wineserver", dir.path(), {"-k"}).finish();
  const std::string trace = dir / "trace";
  const auto run = test::ToolProcess(strace, dir.path(),
                                     {"-f", "-qq", "-o", trace, "-e",
                                      "trace=link,linkat,rename,renameat,renameat2,fsync,fdatasync",
                                      VORMA_WINE, VORMA_WINDOWS_BINARY, "*.wav"})
                       .finish();
  EXPECT_EQ(run.output, banner() + converted("ro.wav", 3) + converted("rw.wav", 3));
  // The calls, in order, with the scratch directory left out of their paths.
  std::vector<std::string> calls;
  std::istringstream lines(ScratchDir::read_path(trace));
  for (std::string line; std::getline(lines, line);) {
    const size_t call = line.find_first_not_of("0123456789 ");
    if (call == std::string::npos || line.find("= -1") != std::string::npos) continue;
    std::string text = line.substr(call, line.find(" = ") - call);
    for (size_t at; (at = text.find(dir.path() + "/")) != std::string::npos;) {
      text.erase(at, dir.path().size() + 1);
    }
    if (text.rfind("fsync", 0) == 0 || text.rfind("fdatasync", 0) == 0) text = "flush";
    if (text == "flush" || text.find(".wav") != std::string::npos) calls.push_back(text);
  }
  EXPECT_EQ(calls, (std::vector<std::string>{
                       "flush", R"(rename("ro.wav", "ro.voc"))", R"(rename("ro.snd", "ro.wav"))",
                       "flush", R"(link("rw.wav", "rw.voc"))", R"(rename("rw.snd", "rw.wav"))"}));
}

// The options, a dry run and an undo give what they give on POSIX, on the same files.
TEST_F(Wine, DryRunsAndUndoesAsThePosixBuildDoes) {
  const Files inputs = {
      {"a.wav", alaw_file(codes_sequence(2500))},
      {"b.wav", alaw_file(codes_sequence(900, 4))},
      {"take.wav", alaw_file("wav")},
      {"take.aif", alaw_file("aif")},
      {"kept.wav", alaw_file("k")},
      {"kept.voc", "an earlier backup"},
      {"text.wav", "not audio"},
  };
  ScratchDir posix;
  ScratchDir windows;
  for (const auto& [name, bytes] : inputs) {
    posix.write(name, bytes);
    windows.write(name, bytes);
  }
  // Each spelt out as a vector: two bare literals would be read as a pair of iterators.
  using Arguments = std::vector<std::string>;
  const std::vector<Arguments> runs = {Arguments{"-z", "*.*"},
                                       Arguments{"--dry-run", "*.*"},
                                       Arguments{"*.*"},
                                       Arguments{"--dry-run", "--undo", "*.wav"},
                                       Arguments{"--undo", "*.wav"},
                                       Arguments{"--undo", "*.wav"}};
  for (const auto& arguments : runs) {
    SCOPED_TRACE(arguments.front() + " " + arguments.back());
    if (arguments[0] == "--undo") {  // a PCM file edited since is left alone
      for (ScratchDir* dir : {&posix, &windows}) {
        std::string edited = dir->read("b.wav");
        edited[60] = 'e';
        dir->write("b.wav", edited);
      }
    }
    const auto on_posix = test::run_vorma(posix.path(), arguments);
    const auto on_windows = run_windows(windows.path(), arguments);
    EXPECT_EQ(on_windows.exit_status, on_posix.exit_status);
    EXPECT_EQ(on_windows.output, on_posix.output);
    EXPECT_TRUE(windows.files() == posix.files());
  }
  const Files files = windows.files();
  EXPECT_EQ(files.at("a.wav"), inputs.at("a.wav"));
  EXPECT_EQ(files.count("a.voc"), 0u);
  EXPECT_EQ(files.at("b.voc"), inputs.at("b.wav"));
  EXPECT_EQ(files.at("take.wav"), inputs.at("take.wav"));
  EXPECT_EQ(files.at("take.voc"), inputs.at("take.aif"));
}

// Whether some process holds `path` open: a descriptor in /proc/*/fd names it.
bool held_open(const std::string& path) {
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return false;
  bool held = false;
  // One thread: readdir is safe, and readdir_r is deprecated.
  // cppcheck-suppress readdirCalled
  while (const dirent* entry = ::readdir(proc)) {
    const std::string fds = std::string("/proc/") + entry->d_name + "/fd";
    DIR* list = ::opendir(fds.c_str());
    if (list == nullptr) continue;
    // cppcheck-suppress readdirCalled
    while (const dirent* fd = ::readdir(list)) {
      char target[4096];
      const ssize_t length =
          ::readlink((fds + "/" + fd->d_name).c_str(), target, sizeof target - 1);
      if (length > 0 && std::string(target, static_cast<size_t>(length)) == path) held = true;
    }
    ::closedir(list);
  }
  ::closedir(proc);
  return held;
}

// A recording another Windows program still writes (cmd appends to it, holding it open for
// writing until its input ends): the source is opened sharing reads only, so the open fails
// and the file is left alone, where sharing writes would convert a file still growing.
TEST_F(Wine, LeavesAFileAnotherProgramHoldsOpenForWriting) {
  ScratchDir dir;
  const std::string original = alaw_file(codes_sequence(3000));
  dir.write("held.wav", original);
  int input[2];
  ASSERT_EQ(::pipe(input), 0);
  const pid_t writer = ::fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    ::dup2(input[0], STDIN_FILENO);
    ::close(input[0]);
    ::close(input[1]);
    if (::chdir(dir.path().c_str()) != 0) ::_exit(127);
    ::execl(VORMA_WINE, VORMA_WINE, "cmd", "/c", "more >> held.wav", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(input[0]);
  bool held = false;
  for (int tries = 0; tries < 300 && !(held = held_open(dir / "held.wav")); ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  const auto run = held ? run_windows(dir.path(), {"held.wav"}) : test::ToolExit{};
  ::close(input[1]);  // the writer's input ends, and with it the writer
  int status = 0;
  ::waitpid(writer, &status, 0);
  ASSERT_TRUE(held) << "the writer never opened held.wav";
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.output, banner() + rejected("held.wav", "Open 'held.wav' is failed!\a\n"));
  EXPECT_NE(run.errors.find("vorma: held.wav: cannot open: "), std::string::npos) << run.errors;
  EXPECT_TRUE(dir.files() == (Files{{"held.wav", original}}));
}

// A pattern through a directory link works in the directory the link names, and nowhere else.
// Only that is claimed here. That a link re-pointed during the run moves no step elsewhere is
// not: Wine carries out a call made relative to a directory handle by the handle's path, so
// there a re-pointed link does move later steps (which Windows itself, resolving the call from
// the handle, does not). That promise is proven on POSIX (tests/system/hostile_users.sh);
// SECURITY.md says which protections hold on Windows and which Wine cannot show. (Wine also
// shows a POSIX symbolic link as the file it points to, not as a reparse point, and cannot
// make Windows links: that links are left alone is tested on POSIX too.)
TEST_F(Wine, WorksInTheDirectoryThePatternsLinkNames) {
  ScratchDir dir;
  ASSERT_TRUE(dir.make_directory("real"));
  ASSERT_TRUE(dir.make_directory("other"));
  const std::string codes = codes_sequence(3000);
  dir.write("real/m1.wav", alaw_file(codes));
  dir.write("other/m1.wav", "not a wave file");
  ASSERT_EQ(::symlink("real", (dir / "rec").c_str()), 0);

  const auto run = run_windows(dir.path(), {"rec\\*.wav"});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.output, banner() + converted("rec\\m1.wav", 3));
  EXPECT_TRUE(dir.files() == (Files{{"other/m1.wav", "not a wave file"},
                                    {"real/m1.voc", alaw_file(codes)},
                                    {"real/m1.wav", pcm_file(codes)}}));
}

TEST_F(Wine, WalksATreeAndNeverEntersAHiddenDirectory) {
  ScratchDir dir;
  ASSERT_TRUE(dir.make_directory("a") && dir.make_directory("a/b") && dir.make_directory("c") &&
              dir.make_directory("h"));
  const std::string codes = codes_sequence(300);
  for (const char* name : {"top.wav", "a/1.wav", "a/b/2.wav", "h/4.wav"}) {
    dir.write(name, alaw_file(codes));
  }
  dir.write("c/3.wav", pcm_file(codes));
  dir.write("a/b/notes.txt", "text");
  run_cmd(dir.path(), {"attrib", "+h", "h"});

  const auto run = run_windows(dir.path(), {"-r", "*.wav"});
  EXPECT_EQ(run.exit_status, 0) << run.errors;
  // Each file shown by its path under the pattern's directory, in the system's own separator.
  EXPECT_NE(run.output.find(converted("a\\b\\2.wav", 1)), std::string::npos) << run.output;
  EXPECT_NE(run.errors.find("vorma: 3 converted, 1 left alone, 0 failed in "), std::string::npos)
      << run.errors;
  EXPECT_EQ(dir.files(), (Files{{"top.wav", pcm_file(codes)},
                                {"top.voc", alaw_file(codes)},
                                {"a/1.wav", pcm_file(codes)},
                                {"a/1.voc", alaw_file(codes)},
                                {"a/b/2.wav", pcm_file(codes)},
                                {"a/b/2.voc", alaw_file(codes)},
                                {"a/b/notes.txt", "text"},
                                {"c/3.wav", pcm_file(codes)},
                                {"h/4.wav", alaw_file(codes)}}));
}

}  // namespace
}  // namespace vorma
