// SPDX-License-Identifier: Apache-2.0
#include "host/wildcard.h"

namespace vorma {
namespace {

// Where the character that starts at `at` ends: names are UTF-8, and a character is a lead byte
// and the continuation bytes (10xxxxxx) after it.
size_t after_character(std::string_view name, size_t at) {
  ++at;
  while (at < name.size() && (static_cast<unsigned char>(name[at]) & 0xC0) == 0x80) ++at;
  return at;
}

}  // namespace

bool wildcard_match(std::string_view pattern, std::string_view name) {
  if (pattern == "*.*") return true;
  // Greedy matching with one backtrack point: on a mismatch, let the most recent * swallow one
  // more character. Linear in practice, O(pattern * name) at worst; no recursion. A ? and the
  // backtracking * take whole characters, so that ? matches ä, two bytes in UTF-8.
  size_t p = 0;
  size_t n = 0;
  size_t star = std::string_view::npos;
  size_t star_n = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_n = n;
    } else if (p < pattern.size() && pattern[p] == '?') {
      ++p;
      n = after_character(name, n);
    } else if (p < pattern.size() && pattern[p] == name[n]) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = star_n = after_character(name, star_n);
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool has_wildcard(std::string_view text) {
  return text.find_first_of("*?") != std::string_view::npos;
}

}  // namespace vorma
