// SPDX-License-Identifier: Apache-2.0
// The Windows host on a real (or Wine's) file system.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "host/host.h"
#include "host/windows_text.h"
#include "support/fake_host.h"
#include "support/scratch_dir.h"

namespace vorma {
namespace {

using test::ScratchDir;

// ASSERT_TRUE here returns only from this helper, so a failure marks the test failed but the
// caller carries on.
void set_attributes(const std::string& path, DWORD attributes) {
  ASSERT_TRUE(SetFileAttributesW(to_wide(path).c_str(), attributes)) << path;
}

TEST(WindowsHost, OffersFilesAsTheSearchDoesWithoutHiddenOrSystemOnes) {
  ScratchDir dir;
  for (const char* name : {"a.wav", "M1.WAV", "hidden.wav", "system.wav", "readonly.wav",
                           "archive.wav", "\xC3\xA4rger-\xC3\xB8.wav", "other.txt"}) {
    dir.write(name, "x");
  }
  // A directory whose name matches the pattern must still not be listed.
  ASSERT_TRUE(CreateDirectoryW(to_wide(dir / "c.wav").c_str(), nullptr));
  // Hidden and system files are left out, while read-only and archive files are offered like any
  // other.
  set_attributes(dir / "hidden.wav", FILE_ATTRIBUTE_HIDDEN);
  set_attributes(dir / "system.wav", FILE_ATTRIBUTE_SYSTEM);
  set_attributes(dir / "readonly.wav", FILE_ATTRIBUTE_READONLY);
  set_attributes(dir / "archive.wav", FILE_ATTRIBUTE_ARCHIVE);

  NameList list;
  const std::unique_ptr<Directory> in = platform_host().open_directory(dir.path() + "\\");
  ASSERT_NE(in, nullptr);
  platform_host().find_files(*in, "*.wav", &list);
  std::vector<std::string> names = test::names_in(list);
  // The test checks which names come back, not their order. In byte order "M1.WAV" sorts first
  // because upper-case letters come before lower-case ones, and the UTF-8 name sorts last because
  // its lead byte is above 0x7F. "M1.WAV" matching "*.wav" shows that this host ignores case.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"M1.WAV", "a.wav", "archive.wav", "readonly.wav",
                                             "\xC3\xA4rger-\xC3\xB8.wav"}));
  // Windows will not delete a read-only file, so the attribute is cleared before the test ends.
  set_attributes(dir / "readonly.wav", FILE_ATTRIBUTE_NORMAL);

  // A pattern that matches nothing leaves the list empty rather than failing.
  NameList none;
  platform_host().find_files(*in, "none*.wav", &none);
  EXPECT_TRUE(none.empty());
}

TEST(WindowsText, GivesLongPathsTheirPrefixedForm) {
  EXPECT_EQ(long_path_form(L"C:\\calls\\m1.wav"), L"\\\\?\\C:\\calls\\m1.wav");
  EXPECT_EQ(long_path_form(L"\\\\server\\share\\m1.wav"), L"\\\\?\\UNC\\server\\share\\m1.wav");
  EXPECT_EQ(long_path_form(L"\\\\?\\C:\\m1.wav"), L"\\\\?\\C:\\m1.wav");
  // A short path is handed over as typed; a long one absolute, with backslashes, prefixed.
  EXPECT_EQ(system_path("in\\m1.wav"), L"in\\m1.wav");
  // One 300-character component passes the 260-character MAX_PATH limit. The forward slashes and
  // the "." must be resolved before the prefix is added, since a prefixed path is taken literally.
  const std::string deep = "C:/" + std::string(300, 'd') + "/./m1.wav";
  EXPECT_EQ(system_path(deep), L"\\\\?\\C:\\" + std::wstring(300, L'd') + L"\\m1.wav");
}

// Only the false side is checked, because whether a console window exists depends on how the test
// was started.
TEST(WindowsText, WritesToAConsoleWindowOnlyWhereThereIsOne) {
  ScratchDir dir;
  dir.write("out.txt", "");
  const HANDLE file = CreateFileW(to_wide(dir / "out.txt").c_str(), GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(is_console(file));
  CloseHandle(file);
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  ASSERT_TRUE(CreatePipe(&read_end, &write_end, nullptr, 0));
  EXPECT_FALSE(is_console(write_end));
  CloseHandle(read_end);
  CloseHandle(write_end);
}

}  // namespace
}  // namespace vorma
