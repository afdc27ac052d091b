// SPDX-License-Identifier: Apache-2.0
#include "host/path.h"

#include <algorithm>

namespace vorma {

std::string_view directory_prefix(std::string_view path) {
  const size_t separator = path.find_last_of(kPathSeparators);
  if (separator != std::string_view::npos) return path.substr(0, separator + 1);
#ifdef _WIN32
  const bool has_drive = path.size() >= 2 && path[1] == ':' &&
                         ((path[0] >= 'a' && path[0] <= 'z') || (path[0] >= 'A' && path[0] <= 'Z'));
  if (has_drive) return path.substr(0, 2);
#endif
  // On POSIX a colon is an ordinary character of a name: there are no drives.
  return {};
}

std::string folded(std::string_view name) {
  std::string fold(name);
  std::transform(fold.begin(), fold.end(), fold.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return fold;
}

std::string name_key(std::string_view name) {
#ifdef _WIN32
  return folded(name);
#else
  return std::string(name);
#endif
}

}  // namespace vorma
