// SPDX-License-Identifier: Apache-2.0
// Faults the real system makes, met by the built binary: permissions, a write limit, signals
// that end it mid-file, a source that changes under it, closed standard streams, and root
// converting other users' files.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>

#include "support/console_text.h"
#include "support/scratch_dir.h"
#include "support/tool_process.h"
#include "support/wave_files.h"

namespace vorma {
namespace {

using test::alaw_file;
using test::banner;
using test::codes_sequence;
using test::run_vorma;
using test::ScratchDir;
using test::ToolOptions;

using test::Files;

// A copy of the binary that any user may run, wherever the build tree lives.
class PublicBinary {
 public:
  PublicBinary() {
    bin_.write("vorma", test::ScratchDir::read_path(test::vorma_binary()));
    ::chmod(bin_.path().c_str(), 0755);
    ::chmod((bin_ / "vorma").c_str(), 0755);
  }
  std::string path() const { return bin_ / "vorma"; }

 private:
  ScratchDir bin_;
};

test::ToolExit run_unprivileged(const ScratchDir& dir, const std::vector<std::string>& arguments) {
  static const PublicBinary binary;
  ToolOptions options;
  options.unprivileged = true;
  return test::ToolProcess(binary.path(), dir.path(), arguments, options).finish();
}

TEST(RealFaults, ADirectoryThatCannotBeWrittenIsLeftAlone) {
  if (!test::permissions_bind()) GTEST_SKIP() << "root that cannot drop to nobody: skipped";
  ScratchDir dir;
  ::chmod(dir.path().c_str(), 0755);
  ASSERT_EQ(::mkdir((dir / "ro").c_str(), 0755), 0);
  dir.write("ro/m1.wav", alaw_file("abc"));
  ::chmod((dir / "ro").c_str(), 0555);
  const auto run = run_unprivileged(dir, {"ro/*.wav"});
  EXPECT_EQ(run.output, banner() + "ro/m1.wav -> ro/m1.snd : \nOpen 'ro/m1.snd' is failed!\a\n");
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.errors.substr(0, run.errors.find('\n') + 1),
            "vorma: ro/m1.wav: cannot create ro/m1.snd: Permission denied\n");
  EXPECT_EQ(dir.files(), (Files{{"ro/m1.wav", alaw_file("abc")}}));
}

// Run as nobody in a folder anyone may write: a file it cannot read is not opened, and one it
// may read but not write (root's) is not replaced either. The kernel refuses nobody the backup
// link (fs.protected_hardlinks), and two renames instead would leave the name missing for a
// moment. Its own file converts.
TEST(RealFaults, FilesTheUserMayNotReadOrWriteAreLeftAlone) {
  if (::geteuid() != 0 || !test::permissions_bind()) {
    GTEST_SKIP() << "needs root that can drop to nobody: skipped";
  }
  ScratchDir dir;
  ::chmod(dir.path().c_str(), 0777);
  dir.write("m1.wav", alaw_file("abc"));
  dir.write("m2.wav", alaw_file("def"));
  dir.write("m3.wav", alaw_file("ghi"));
  ::chmod((dir / "m1.wav").c_str(), 0);
  ::chmod((dir / "m2.wav").c_str(), 0644);
  ASSERT_EQ(::chown((dir / "m3.wav").c_str(), test::kNobody, test::kNobody), 0);
  const auto run = run_unprivileged(dir, {"*.wav"});
  EXPECT_EQ(run.output, banner() + "m1.wav -> m1.snd : \nOpen 'm1.wav' is failed!\a\n" +
                            "m2.wav -> m2.snd : \nLink of 'm2.wav' not permitted!\a\n" +
                            "m3.wav -> m3.snd : \n. OK.\n");
  EXPECT_EQ(run.exit_status, 1);
  const Files files = dir.files();
  EXPECT_EQ(files, (Files{{"m1.wav", alaw_file("abc")},
                          {"m2.wav", alaw_file("def")},
                          {"m3.voc", alaw_file("ghi")},
                          {"m3.wav", test::pcm_file("ghi")}}));
}

TEST(RealFaults, AWriteLimitHitMidFileLeavesItWhole) {
  ScratchDir dir;
  const std::string big = alaw_file(codes_sequence(200'000));
  dir.write("m1.wav", big);
  dir.write("m2.wav", alaw_file("x"));
  // As a user would set it, in a shell that leaves SIGXFSZ at its default: 100 blocks of 512.
  const auto run =
      test::ToolProcess("/bin/sh", dir.path(),
                        {"-c", "ulimit -f 100 && exec \"$0\" '*.wav'", test::vorma_binary()})
          .finish();
  const std::string line = banner() + test::file_line("m1.wav");
  ASSERT_EQ(run.output.compare(0, line.size(), line), 0) << run.output;
  EXPECT_EQ(run.output.substr(run.output.find_first_not_of('.', line.size())),
            "Write to 'm1.snd' failed!\a\nm2.wav -> m2.snd : \n. OK.\n");
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.errors.substr(0, run.errors.find('\n') + 1),
            "vorma: m1.wav: cannot write m1.snd: File too large\n");
  const Files files = dir.files();
  EXPECT_TRUE(files.at("m1.wav") == big);
  EXPECT_EQ(files.count("m1.snd") + files.count("m1.voc"), 0u);
}

// Under a low limit on open files, a window of small files holds no more than it allows.
TEST(RealFaults, ALowOpenFileLimitFailsNoFile) {
  ScratchDir dir;
  for (int i = 0; i < 300; ++i) dir.write("m" + std::to_string(1000 + i) + ".wav", alaw_file("x"));
  const auto run =
      test::ToolProcess("/bin/sh", dir.path(),
                        {"-c", "ulimit -n 100 && exec \"$0\" '*.wav'", test::vorma_binary()})
          .finish();
  EXPECT_EQ(run.exit_status, 0);
  size_t converted = 0;
  for (size_t at = 0; (at = run.output.find(" OK.\n", at)) != std::string::npos; ++at) ++converted;
  EXPECT_EQ(converted, 300u) << run.output.substr(0, 2000);
}

TEST(RealFaults, ClosedStandardStreamsNeverReachTheRecording) {
  ScratchDir dir;
  // 5,000 dots: more console text than one stdio buffer, so some is written mid-file.
  const std::string codes = codes_sequence(5'000'000);
  const std::string original = alaw_file(codes);
  dir.write("m1.wav", original);
  ToolOptions options;
  options.closed_standard_streams = true;
  EXPECT_EQ(run_vorma(dir.path(), {"*.wav"}, options).exit_status, 0);
  const Files files = dir.files();
  EXPECT_EQ(files.size(), 2u);
  EXPECT_TRUE(files.at("m1.wav") == test::pcm_file(codes));
  EXPECT_TRUE(files.at("m1.voc") == original);
}

// Starts a conversion that cannot finish while the test does not read its console: 16 MB of
// samples print more dots than the pipe holds.
class StuckConversion {
 public:
  explicit StuckConversion(const ScratchDir& dir)
      : original_(alaw_file(std::string(kSampleBytes, '\x55'))) {
    dir.write("big.wav", original_);
    tool_ = std::make_unique<test::ToolProcess>(test::vorma_binary(), dir.path(),
                                                std::vector<std::string>{"*.wav"});
    while (!tool_->writing_in(dir.path())) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  test::ToolProcess& tool() { return *tool_; }
  const std::string& original() const { return original_; }

 private:
  static constexpr size_t kSampleBytes = 16'000'000;
  std::string original_;
  std::unique_ptr<test::ToolProcess> tool_;
};

// Every signal the README lists, each sent to a real process mid-file.
TEST(RealFaults, AnInterruptionRemovesTheTemporaryFileAndEndsByTheSignal) {
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT, SIGXCPU, SIGUSR1,
                                  SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF}) {
    SCOPED_TRACE(strsignal(signal_number));
    ScratchDir dir;
    dir.write("next.wav", alaw_file("x"));
    StuckConversion conversion(dir);
    ::kill(conversion.tool().pid(), signal_number);
    const auto run = conversion.tool().finish();
    EXPECT_EQ(run.signal, signal_number);
    EXPECT_EQ(run.output.find("next.wav"), std::string::npos);
    const Files files = dir.files();
    EXPECT_EQ(files.size(), 2u);
    EXPECT_TRUE(files.at("big.wav") == conversion.original());
  }
}

TEST(RealFaults, ASourceThatChangesDuringTheConversionIsLeftAlone) {
  enum class Change { kAppended, kCut, kReplaced, kOverwritten };
  for (const Change change :
       {Change::kAppended, Change::kCut, Change::kReplaced, Change::kOverwritten}) {
    SCOPED_TRACE(static_cast<int>(change));
    ScratchDir dir;
    StuckConversion conversion(dir);
    std::string now;
    switch (change) {
      case Change::kAppended: {  // a recorder still recording
        now = conversion.original() + std::string(3000, '\x55');
        const int fd = ::open((dir / "big.wav").c_str(), O_WRONLY | O_APPEND);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, now.data() + conversion.original().size(), 3000), 3000);
        ::close(fd);
        break;
      }
      case Change::kCut:  // behind what the conversion has read: its next read comes back short
        now = conversion.original().substr(0, 1'000'000);
        ASSERT_EQ(::truncate((dir / "big.wav").c_str(), 1'000'000), 0);
        break;
      case Change::kOverwritten: {  // edited in place where it was read already: same size
        now = conversion.original();
        now.replace(100, 5, "edits");
        const int fd = ::open((dir / "big.wav").c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, "edits", 5, 100), 5);
        ::close(fd);
        break;
      }
      case Change::kReplaced:  // a newer take saved over it
        now = alaw_file("a newer take");
        dir.write("new.tmp", now);
        ASSERT_EQ(::rename((dir / "new.tmp").c_str(), (dir / "big.wav").c_str()), 0);
        break;
    }
    const auto run = conversion.tool().finish();
    EXPECT_EQ(run.exit_status, 1);
    const std::string tail = "Source 'big.wav' changed during conversion!\a\n";
    ASSERT_GE(run.output.size(), tail.size());
    EXPECT_EQ(run.output.substr(run.output.size() - tail.size()), tail);
    const Files files = dir.files();
    EXPECT_EQ(files.size(), 1u);
    EXPECT_TRUE(files.at("big.wav") == now);
  }
}

// The value of an extended attribute, empty if the file has none.
std::string attribute_of(const std::string& path, const char* name) {
  char value[256] = {};
  const ssize_t size = ::getxattr(path.c_str(), name, value, sizeof value);
  return size > 0 ? std::string(value, static_cast<size_t>(size)) : std::string();
}

TEST(RealFaults, RootKeepsEachOwnersRightsTimesAndAttributes) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files to another user: skipped";
  ScratchDir dir;
  const std::map<std::string, mode_t> modes = {{"a.wav", 0600}, {"b.wav", 0640}, {"c.wav", 04755}};
  const timespec times[2] = {{1'600'000'000, 123'456'789}, {1'500'000'000, 987'654'321}};
  for (const auto& [name, mode] : modes) {
    const std::string path = dir / name;
    dir.write(name, alaw_file(codes_sequence(3000)));
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    ASSERT_EQ(::setxattr(path.c_str(), "user.comment", name.data(), name.size(), 0), 0);
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }
  // A POSIX ACL is an extended attribute too, and grants access the mode does not show.
  const bool acl = test::ToolProcess("/usr/bin/setfacl", dir.path(), {"-m", "u:daemon:r", "b.wav"})
                       .finish()
                       .exit_status == 0;
  if (!acl && std::getenv("VORMA_REQUIRE_PEERS") != nullptr) FAIL() << "setfacl is missing";
  ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "b.wav").c_str(), times, 0), 0);

  EXPECT_EQ(run_vorma(dir.path(), {"*.wav"}).exit_status, 0);
  for (const auto& [name, mode] : modes) {
    SCOPED_TRACE(name);
    const std::string path = dir / name;
    const std::string backup = dir / (name.substr(0, 2) + "voc");
    struct stat info = {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_size, 46 + 2 * 3000);
    EXPECT_EQ(info.st_uid, 65534u);
    EXPECT_EQ(info.st_gid, 65534u);
    EXPECT_EQ(info.st_mode & 07777, mode);
    EXPECT_EQ(info.st_atim.tv_sec, times[0].tv_sec);
    EXPECT_EQ(info.st_atim.tv_nsec, times[0].tv_nsec);
    EXPECT_EQ(info.st_mtim.tv_sec, times[1].tv_sec);
    EXPECT_EQ(info.st_mtim.tv_nsec, times[1].tv_nsec);
    for (const char* attribute : {"user.comment", "system.posix_acl_access"}) {
      EXPECT_EQ(attribute_of(path, attribute), attribute_of(backup, attribute)) << attribute;
    }
  }
  if (acl) {
    EXPECT_NE(attribute_of(dir / "b.wav", "system.posix_acl_access"), "");
  }
}

// An ordinary user (nobody, when the suite runs as root) converting its own files keeps their
// owner, and their group where it belongs to it; where it does not (root's group), the new file
// gets the user's own group, no group bits and no set-uid or set-gid bit.
TEST(RealFaults, AnOrdinaryUserNeverGainsASetIdOrAGroupItIsNotIn) {
  if (::geteuid() != 0 || !test::permissions_bind()) {
    GTEST_SKIP() << "needs root to give files to nobody and root's group: skipped";
  }
  struct Case {
    const char* name;
    gid_t group;
    mode_t mode;
    gid_t kept_group;
    mode_t kept_mode;
  };
  const Case kCases[] = {
      {"own-group.wav", test::kNobody, 06754, test::kNobody, 06754},
      {"root-group.wav", 0, 02775, test::kNobody, 0705},
      {"root-group-suid.wav", 0, 06770, test::kNobody, 0700},
  };
  ScratchDir dir;
  ::chmod(dir.path().c_str(), 0777);
  for (const Case& c : kCases) {
    dir.write(c.name, alaw_file("abc"));
    ASSERT_EQ(::chown((dir / c.name).c_str(), test::kNobody, c.group), 0);
    ASSERT_EQ(::chmod((dir / c.name).c_str(), c.mode), 0);
  }
  run_unprivileged(dir, {"*.wav"});
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    struct stat info = {};
    ASSERT_EQ(::stat((dir / c.name).c_str(), &info), 0);
    EXPECT_EQ(info.st_size, 46 + 2 * 3);  // converted
    EXPECT_EQ(info.st_uid, test::kNobody);
    EXPECT_EQ(info.st_gid, c.kept_group);
    EXPECT_EQ(info.st_mode & 07777, c.kept_mode);
  }
}

// Killed mid-file on a file system that makes files without a name (the scratch directory's:
// ext4 or tmpfs), a run leaves nothing but the original: its PCM file had no name yet. The
// next run converts the file; a file of other bytes under a temporary name is left alone.
// (Where a run names its PCM file from the start, the next run makes it anew: the exFAT test.)
TEST(RealFaults, AfterAKillNothingIsLeftAndTheNextRunConverts) {
  ScratchDir dir;
  StuckConversion conversion(dir);
  ::kill(conversion.tool().pid(), SIGKILL);
  EXPECT_EQ(conversion.tool().finish().signal, SIGKILL);
  EXPECT_EQ(dir.files().size(), 1u);
  EXPECT_TRUE(dir.read("big.wav") == conversion.original());
  dir.write("other.wav", alaw_file("other"));
  dir.write("other.snd", "not this tool's");

  const auto run = run_vorma(dir.path(), {"*.wav"});
  EXPECT_EQ(run.output.substr(0, run.output.find("big.wav ->")), banner());
  EXPECT_NE(run.output.find(" OK.\nother.wav -> other.snd : \nOpen 'other.snd' is failed!\a\n"),
            std::string::npos);
  EXPECT_EQ(run.exit_status, 1);
  const Files files = dir.files();
  EXPECT_EQ(files.size(), 4u);
  EXPECT_TRUE(files.at("big.voc") == conversion.original());
  EXPECT_EQ(files.at("other.snd"), "not this tool's");
}

}  // namespace
}  // namespace vorma
