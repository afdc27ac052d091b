// SPDX-License-Identifier: Apache-2.0
#include "host/commands.h"

namespace vorma {
namespace {

// `name` as one word of the shell: in single quotes on POSIX (a quote inside closing, escaped
// and reopened), in double quotes on Windows, where names hold none.
std::string quoted(const std::string& name) {
#ifdef _WIN32
  return "\"" + name + "\"";
#else
  std::string word = "'";
  for (const char c : name) {
    if (c == '\'') {
      word += "'\\''";
    } else {
      word += c;
    }
  }
  return word + "'";
#endif
}

}  // namespace

bool quotable(std::string_view name) {
#ifdef _WIN32
  return name.find_first_of("%\"") == std::string_view::npos;
#else
  return name.find('\0') == std::string_view::npos;
#endif
}

std::string move_command(const std::string& from, const std::string& to, bool replace) {
#ifdef _WIN32
  return std::string(replace ? "move /Y " : "move /-Y ") + quoted(from) + " " + quoted(to);
#else
  // -T: a directory under `to` is not moved into but refused.
  return std::string(replace ? "mv -T -- " : "mv -n -T -- ") + quoted(from) + " " + quoted(to);
#endif
}

std::string remove_command(const std::vector<std::string>& names) {
#ifdef _WIN32
  std::string command = "del";
#else
  std::string command = "rm --";
#endif
  for (const std::string& name : names) command += " " + quoted(name);
  return command;
}

}  // namespace vorma
