// SPDX-License-Identifier: Apache-2.0
// UTF-8 inside the tool, UTF-16 at the Windows API.
#ifndef VORMA_HOST_WINDOWS_TEXT_H_
#define VORMA_HOST_WINDOWS_TEXT_H_

#include <string>
#include <string_view>

namespace vorma {

std::wstring to_wide(std::string_view utf8);
std::string to_utf8(std::wstring_view wide);

// Whether `handle` is a console window (true), rather than a file, a pipe or a device.
bool is_console(void* handle);

// The form of `path` to hand the system: as it is, or, where it is too long for the classic
// limit of 260 characters, made absolute and given the \\?\ prefix, which lifts the limit.
std::wstring system_path(std::string_view path);

// An absolute path in its \\?\ form: C:\a gives \\?\C:\a, \\server\share\a gives
// \\?\UNC\server\share\a; a path that has the prefix keeps it.
std::wstring long_path_form(std::wstring_view full_path);

}  // namespace vorma

#endif  // VORMA_HOST_WINDOWS_TEXT_H_
