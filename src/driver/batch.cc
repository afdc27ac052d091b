#include "driver/batch.h"

#include <algorithm>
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
  std::sort(names.begin(), names.end());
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
      host.print(directory.empty() ? "." : directory);
      host.print("' failed!\a\n");
    }
  }
}

}  // namespace

int run_batch(Host& host, const CommandLine& command_line) {
  const std::vector<std::string>& arguments = command_line.arguments;
  host.print("Vorma " VORMA_VERSION " - converts 8-bit A-law WAVE files to 16-bit PCM in place\n");
  const std::string_view first = arguments.size() >= 2 ? std::string_view(arguments[1]) : "";
  if (arguments.size() < 2 || first == "--help") {
    // Asked for, the usage is no error, and rings no bell.
    host.print(arguments.size() < 2 ? "\aUsage: Vorma filename\n" : "Usage: Vorma filename\n");
    host.print("Example: Vorma *.wav\n");
    return 0;
  }
  if (first == "--version") return 0;
  const bool expanded = command_line.expansion == WildcardExpansion::kByShell &&
                        !has_wildcard(first) && arguments.size() > 2;
  const size_t last = expanded ? arguments.size() - 1 : 1;
  GroupCommit group(host);
  for (size_t i = 1; i <= last && host.pending_signal() == 0; ++i) {
    convert_matches(host, arguments[i], &group);
  }
  group.complete();
  sync_directories(host, group.changed_directories());
  host.flush_console();
  return host.pending_signal();
}

}  // namespace vorma
