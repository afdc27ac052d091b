// SPDX-License-Identifier: Apache-2.0
// Path syntax shared by the whole tool. On Windows, paths with an optional drive designator
// ("c:") and '\' or '/' between directories; on POSIX only '/' separates directories, and a
// backslash is a character of a name like any other.
#ifndef VORMA_HOST_PATH_H_
#define VORMA_HOST_PATH_H_

#include <string>
#include <string_view>

namespace vorma {

// The characters that separate directories in a path on this host.
#ifdef _WIN32
inline constexpr std::string_view kPathSeparators = "\\/";
#else
inline constexpr std::string_view kPathSeparators = "/";
#endif

// The leading part of `path` up to and including its last separator; without a separator, on
// Windows, its drive designator (letter and colon) if it starts with one; else empty.
// Windows: d:\voice\*.wav -> "d:\voice\", ..\*.wav -> "..\", c:*.wav -> "c:". POSIX:
// voice/*.wav -> "voice/", but a\..\*.wav -> "" (one name), and b:*.wav -> "".
std::string_view directory_prefix(std::string_view path);

// A name as a file system that ignores case (Windows, FAT, exFAT) compares it: its ASCII
// letters folded to lower case. The one rule of folding the tool has.
std::string folded(std::string_view name);

// A name as this host's file systems compare names: folded on Windows, where two spellings that
// differ only in case name one file; unchanged elsewhere.
std::string name_key(std::string_view name);

}  // namespace vorma

#endif  // VORMA_HOST_PATH_H_
