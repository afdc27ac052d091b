// SPDX-License-Identifier: Apache-2.0
// File commands as a person types them in this host's shell, for messages that tell what to do.
#ifndef VORMA_HOST_COMMANDS_H_
#define VORMA_HOST_COMMANDS_H_

#include <string>
#include <string_view>
#include <vector>

namespace vorma {

// Whether `name`, quoted as the commands below quote it, reaches the command as it stands: on
// Windows, cmd expands %VAR% even inside double quotes; a POSIX shell takes any byte in single
// quotes but NUL, which no name holds.
bool quotable(std::string_view name);

// A command that renames `from` to `to`: one that refuses to replace anything there, unless
// `replace`, and never moves into a directory there. POSIX: mv -n -T -- 'from' 'to'; Windows:
// move "from" "to".
std::string move_command(const std::string& from, const std::string& to, bool replace);

// A command that deletes `names`. POSIX: rm -- 'a' 'b'; Windows: del "a" "b".
std::string remove_command(const std::vector<std::string>& names);

}  // namespace vorma

#endif  // VORMA_HOST_COMMANDS_H_
