// SPDX-License-Identifier: Apache-2.0
// Path syntax shared by the whole tool: Windows-style paths with an optional drive designator
// ("c:") and '\' or '/' between directories.
#ifndef VORMA_HOST_PATH_H_
#define VORMA_HOST_PATH_H_

#include <string>
#include <string_view>

namespace vorma {

// The leading part of `path` up to and including its last '\' or '/'; without a separator, on
// Windows, its drive designator (letter and colon) if it starts with one; else empty.
// d:\voice\*.wav -> "d:\voice\", ..\*.wav -> "..\", *.wav -> "", and c:*.wav -> "c:" on
// Windows but "" on POSIX, where the colon is part of the name.
std::string_view directory_prefix(std::string_view path);

// The directory prefix as this host's file calls take it: on POSIX every '\' becomes '/', so
// that the path printed is the path opened. Unchanged on hosts that accept both separators.
std::string native_directory_prefix(std::string_view prefix);

// A name as this host's file systems compare names: its letters folded to lower case on
// Windows, where two spellings that differ only in case name one file; unchanged elsewhere.
std::string name_key(std::string_view name);

}  // namespace vorma

#endif  // VORMA_HOST_PATH_H_
