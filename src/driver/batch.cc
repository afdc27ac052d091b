// SPDX-License-Identifier: Apache-2.0
#include "driver/batch.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "convert/convert_file.h"
#include "convert/file_names.h"
#include "convert/leftovers.h"
#include "convert/restore_file.h"
#include "driver/group_commit.h"
#include "driver/options.h"
#include "host/host_wrapper.h"
#include "host/path.h"
#include "host/wildcard.h"
#include "version.h"

namespace vorma {
namespace {

// The directories a run works in, each opened once by its name however many patterns or
// names use it. Each one in which a file was converted or restored is synced before it is let
// go.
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

  // Notes a name changed in `directory` by other means than `group`.
  void changed(Directory* directory) { changed_.insert(directory); }

  // Completes `group`, then makes the changes in each directory durable: one sync per
  // directory, however many files.
  void finish(GroupCommit* group) {
    group->complete();
    changed_.insert(group->changed_directories().begin(), group->changed_directories().end());
    group->forget_directories();
    for (Directory* directory : changed_) {
      if (!host_.sync_directory(*directory)) {
        host_.print("Sync of '");
        host_.print(directory->prefix().empty() ? "." : host_.shown_name(directory->prefix()));
        host_.print("' failed!\a\n");
      }
    }
    changed_.clear();
    open_.clear();
  }

 private:
  static constexpr size_t kMaxOpen = 64;
  Host& host_;
  std::map<std::string, std::unique_ptr<Directory>> open_;
  std::set<Directory*> changed_;
};

// A host on which the files a dry run would convert already have their backups: a later file
// that shares a backup name sees it taken, as it would in the real run.
class PreviewHost final : public HostWrapper {
 public:
  explicit PreviewHost(Host* host) : HostWrapper(host) {}

  void will_create(const Directory& directory, const std::string& name) {
    created_.emplace(&directory, name_key(name));
  }
  bool exists(Directory& directory, const std::string& name) override {
    return created_.count({&directory, name_key(name)}) != 0 ||
           HostWrapper::exists(directory, name);
  }

 private:
  std::set<std::pair<const Directory*, std::string>> created_;
};

// One run over the operands: conversion, dry run or undo.
class Run {
 public:
  Run(Host& host, const Options& options)
      : host_(host), options_(options), preview_(&host), group_(host), directories_(host) {}

  // Does to every file `operand` names what the options ask: the files a pattern matches, in
  // name order, or the one file a name names (`literal`). The names are gathered before the
  // first is touched, so the files a run creates are not offered again.
  void take(std::string_view operand, bool literal) {
    const std::string_view prefix = directory_prefix(operand);
    const std::string rest(operand.substr(prefix.size()));
    Directory* directory = directories_.open(std::string(prefix), &group_);
    if (directory == nullptr) return;  // as a directory without a match: nothing to report
    std::vector<std::string> names;
    if (!literal) {
      report_leftovers(host_, *directory, rest);
      host_.find_files(*directory, rest, &names);
    } else if (host_.is_ordinary_file(*directory, rest)) {
      names.push_back(rest);
    }
    for (const std::string& name : names) {
      if (host_.pending_signal() != 0) return;
      one_file(*directory, file_names(name));
    }
  }

  // True if `operand` names an ordinary file as it stands, not as a pattern.
  bool names_a_file(std::string_view operand) {
    const std::string_view prefix = directory_prefix(operand);
    Directory* directory = directories_.open(std::string(prefix), &group_);
    return directory != nullptr &&
           host_.is_ordinary_file(*directory, std::string(operand.substr(prefix.size())));
  }

  void finish() { directories_.finish(&group_); }

 private:
  void one_file(Directory& directory, const FileNames& names) {
    if (options_.undo) {
      if (restore_file(host_, directory, names, options_.dry_run) == ConvertResult::kConverted &&
          !options_.dry_run) {
        directories_.changed(&directory);
      }
    } else if (options_.dry_run) {
      if (preview_conversion(preview_, directory, names) == ConvertResult::kConverted) {
        preview_.will_create(directory, names.backup);
      }
    } else {
      group_.add(directory, names);
    }
  }

  Host& host_;
  const Options& options_;
  PreviewHost preview_;
  GroupCommit group_;
  Directories directories_;
};

}  // namespace

int run_batch(Host& host, const CommandLine& command_line) {
  host.print("Vorma " VORMA_VERSION " - converts 8-bit A-law WAVE files to 16-bit PCM in place\n");
  const Options options = parse_options(command_line.arguments);
  switch (options.action) {
    case Action::kHelp:
      // Asked for, the usage is no error, and rings no bell.
      host.print(usage_text());
      return 0;
    case Action::kVersion:
      host.print(
          "Copyright 2026 The vorma authors\n"
          "License: Apache-2.0 <https://www.apache.org/licenses/LICENSE-2.0>\n");
      return 0;
    case Action::kRefuse:
      // The argument is whatever the caller passed, a name a shell expanded among them: shown
      // escaped like any name.
      host.print(options.misplaced ? "Option '" : "Unknown option '");
      host.print(host.shown_name(options.refused));
      host.print(options.misplaced ? "' must come before the pattern.\a\n" : "'.\a\n");
      host.print(usage_text());
      host.flush_console();
      return 2;
    case Action::kConvert:
      break;
  }
  const std::vector<std::string>& operands = options.operands;
  if (operands.empty()) {
    host.print("\a");
    host.print(usage_text());
    return 0;
  }
  Run run(host, options);
  // Several operands whose first names a file are names a shell expanded already: each is
  // taken as it stands, even one holding * or ?. Several whose first is no file and holds no
  // wildcard are patterns a shell left alone (each is searched in turn). Otherwise only the
  // first counts.
  const bool several = operands.size() > 1;
  const bool literal = several && run.names_a_file(operands.front());
  const bool each = literal || (several && !has_wildcard(operands.front()));
  for (size_t i = 0; i < (each ? operands.size() : 1) && host.pending_signal() == 0; ++i) {
    run.take(operands[i], literal);
  }
  run.finish();
  host.flush_console();
  return 0;
}

}  // namespace vorma
