#include "driver/batch.h"

#include <map>
#include <memory>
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

// The directories a run works in, each opened once by its name however many patterns or
// names use it. Each one in which a file was converted is synced before it is let go.
class Directories {
 public:
  explicit Directories(Host& host) : host_(host) {}

  // The directory `prefix` names, opened when first asked for; null if it cannot be opened.
  // Past a bound on open directories, those opened so far are finished first (`group` with
  // them), so that a command line of many directories cannot run out of descriptors.
  Directory* open(const std::string& prefix, GroupCommit* group) {
    const auto found = open_.find(prefix);
    if (found != open_.end()) return found->second.get();
    if (open_.size() >= kMaxOpen) finish(group);
    std::unique_ptr<Directory> directory = host_.open_directory(prefix);
    if (directory == nullptr) return nullptr;
    return open_.emplace(prefix, std::move(directory)).first->second.get();
  }

  // Completes `group`, then makes the swaps in each directory durable: one sync per directory,
  // however many files.
  void finish(GroupCommit* group) {
    group->complete();
    for (Directory* directory : group->changed_directories()) {
      if (!host_.sync_directory(*directory)) {
        host_.print("Sync of '");
        host_.print(directory->prefix().empty() ? "." : host_.shown_name(directory->prefix()));
        host_.print("' failed!\a\n");
      }
    }
    group->forget_changed_directories();
    open_.clear();
  }

 private:
  static constexpr size_t kMaxOpen = 64;
  Host& host_;
  std::map<std::string, std::unique_ptr<Directory>> open_;
};

// Converts every file `pattern` matches, in name order. The names are gathered before the
// first conversion, so the backups and replaced files it creates are not offered again.
void convert_matches(Host& host, std::string_view pattern, Directories* directories,
                     GroupCommit* group) {
  const std::string_view prefix = directory_prefix(pattern);
  const std::string_view name_pattern = pattern.substr(prefix.size());
  Directory* directory = directories->open(native_directory_prefix(prefix), group);
  if (directory == nullptr) return;  // as a directory without a match: nothing to report

  std::vector<std::string> names;
  host.find_files(*directory, std::string(name_pattern), &names);
  for (const std::string& name : names) {
    if (host.pending_signal() != 0) return;
    group->add(*directory, file_names(name));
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
  Directories directories(host);
  for (size_t i = first; i <= last && host.pending_signal() == 0; ++i) {
    convert_matches(host, arguments[i], &directories, &group);
  }
  directories.finish(&group);
  host.flush_console();
  return host.pending_signal();
}

}  // namespace vorma
