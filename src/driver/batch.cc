#include "driver/batch.h"

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "convert/file_names.h"
#include "driver/group_commit.h"
#include "host/path.h"
#include "host/wildcard.h"
#include "version.h"

namespace vorma {
namespace {

// Converts every file `pattern` matches, in name order. The names are gathered before the
// first conversion, so the backups and replaced files it creates are not offered again.
void convert_matches(Host& host, std::string_view pattern, GroupCommit* group) {
  const std::string_view prefix = directory_prefix(pattern);
  const std::string_view name_pattern = pattern.substr(prefix.size());
  const std::string directory = native_directory_prefix(prefix);

  std::vector<std::string> names;
  host.find_files(directory, std::string(name_pattern), &names);
  for (const std::string& name : names) {
    if (host.pending_signal() != 0) return;
    group->add(directory, file_names(directory, name));
  }
}

// Makes the swaps in each directory durable: one sync per directory, however many files.
void sync_directories(Host& host, const std::set<std::string>& directories) {
  for (const std::string& directory : directories) {
    if (!host.sync_directory(directory)) {
      host.print("Sync of '");
      host.print(directory.empty() ? "." : host.shown_name(directory));
      host.print("' failed!\a\n");
    }
  }
}

}  // namespace

int run_batch(Host& host, const CommandLine& command_line) {
  host.print("Vorma " VORMA_VERSION " - converts 8-bit A-law WAVE files to 16-bit PCM in place\n");
  const std::vector<std::string>& arguments = command_line.arguments;
  // The patterns follow the program's name; "--" before them ends the options, so that a
  // pattern may start with "--".
  const bool options = arguments.size() < 2 || arguments[1] != "--";
  const size_t first = options ? 1 : 2;
  const bool asked_for_help = options && first < arguments.size() && arguments[first] == "--help";
  if (first >= arguments.size() || asked_for_help) {
    // Asked for, the usage is no error, and rings no bell.
    host.print(asked_for_help ? "Usage: Vorma filename\n" : "\aUsage: Vorma filename\n");
    host.print("Example: Vorma *.wav\n");
    return 0;
  }
  if (options && arguments[first] == "--version") return 0;
  // A first pattern without a wildcard and more after it is a pattern a shell has expanded
  // already (Git Bash and Cygwin do on Windows too, and so does dropping files on the tool):
  // then each argument is a pattern in turn. Otherwise only the first counts.
  const bool expanded = !has_wildcard(arguments[first]) && arguments.size() > first + 1;
  const size_t last = expanded ? arguments.size() - 1 : first;
  GroupCommit group(host);
  for (size_t i = first; i <= last && host.pending_signal() == 0; ++i) {
    convert_matches(host, arguments[i], &group);
  }
  group.complete();
  sync_directories(host, group.changed_directories());
  host.flush_console();
  return host.pending_signal();
}

}  // namespace vorma
