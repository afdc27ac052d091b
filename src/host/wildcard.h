// SPDX-License-Identifier: Apache-2.0
// Wildcards in patterns, and the matching of file names against them, on every host: each host
// lists a directory and matches the names itself.
#ifndef VORMA_HOST_WILDCARD_H_
#define VORMA_HOST_WILDCARD_H_

#include <string_view>

namespace vorma {

// True if `name` matches `pattern`, where * matches any run of characters (none included) and
// ? exactly one (a whole UTF-8 character); every other character matches itself, case
// counting. As on Windows consoles, the pattern *.* matches every name, with or without a dot.
bool wildcard_match(std::string_view pattern, std::string_view name);

// True if `text` holds a wildcard, * or ?.
bool has_wildcard(std::string_view text);

}  // namespace vorma

#endif  // VORMA_HOST_WILDCARD_H_
