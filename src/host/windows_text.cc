// SPDX-License-Identifier: Apache-2.0
#include "host/windows_text.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace vorma {

std::wstring to_wide(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int length =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
  return wide;
}

std::string to_utf8(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), length,
                      nullptr, nullptr);
  return utf8;
}

bool is_console(void* handle) {
  DWORD mode = 0;
  return GetConsoleMode(handle, &mode) != 0;
}

std::wstring long_path_form(std::wstring_view full_path) {
  if (full_path.rfind(L"\\\\?\\", 0) == 0) return std::wstring(full_path);
  if (full_path.rfind(L"\\\\", 0) == 0) {
    return L"\\\\?\\UNC\\" + std::wstring(full_path.substr(2));
  }
  return L"\\\\?\\" + std::wstring(full_path);
}

std::wstring system_path(std::string_view path) {
  std::wstring wide = to_wide(path);
  // Below this, every path works as it is (a directory's, to which 12 characters for an 8.3
  // name must still fit, included); above it only the \\?\ form does, which the system takes
  // literally: so it is made absolute first, slashes turned into backslashes, . and .. resolved.
  constexpr size_t kClassicLimit = MAX_PATH - 12;
  if (wide.size() < kClassicLimit) return wide;
  const DWORD length = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (length == 0) return wide;
  std::wstring full(length, L'\0');
  const DWORD written = GetFullPathNameW(wide.c_str(), length, full.data(), nullptr);
  if (written == 0 || written >= length) return wide;
  full.resize(written);
  return long_path_form(full);
}

}  // namespace vorma
