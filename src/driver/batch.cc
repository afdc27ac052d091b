// SPDX-License-Identifier: Apache-2.0
#include "driver/batch.h"

#include <chrono>
#include <csignal>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "convert/convert_file.h"
#include "convert/file_names.h"
#include "convert/leftovers.h"
#include "convert/report.h"
#include "convert/restore_file.h"
#include "driver/group_commit.h"
#include "driver/held_console.h"
#include "driver/options.h"
#include "driver/outcomes.h"
#include "driver/preview_host.h"
#include "driver/progress.h"
#include "driver/tree_walk.h"
#include "host/name_list.h"
#include "host/path.h"
#include "host/wildcard.h"
#include "version.h"

namespace vorma {
namespace {

// Which files the options say to convert, and by which curve.
Decoding decoding_of(const Options& options) { return Decoding{options.g711, options.mu_law}; }

// The directories a run works in, each opened once by its name however many patterns or
// names use it, and let go once the work in them is durable.
class Directories {
 public:
  explicit Directories(Host& host) : host_(host) {}

  // Notes which directory `prefix` names now, so that when it is opened it must still be that
  // one (`open`). One that cannot be opened now is noted as none; one the host cannot identify
  // is not noted.
  void pin(const std::string& prefix) {
    if (pinned_.count(prefix) != 0) return;
    const std::unique_ptr<Directory> directory = host_.open_directory(prefix);
    FileStatus status;
    if (directory == nullptr) {
      pinned_.emplace(prefix, FileIdentity{});
    } else if (host_.status_of(*directory, ".", &status)) {
      pinned_.emplace(prefix, identity_of(status));
    }
  }

  // The directory `prefix` names, opened when first asked for; null if it cannot be opened, or
  // if it is not the directory it named when pinned (then `*moved` is set). Past a bound on
  // open directories, those opened so far are finished first (`group` with them), so that a
  // command line of many directories cannot run out of descriptors.
  Directory* open(const std::string& prefix, GroupCommit* group, bool* moved) {
    *moved = false;
    const auto found = open_.find(prefix);
    if (found != open_.end()) return found->second.get();
    if (open_.size() >= kMaxOpen) finish(group);
    std::unique_ptr<Directory> directory = host_.open_directory(prefix);
    if (directory == nullptr) return nullptr;
    if (const auto pinned = pinned_.find(prefix); pinned != pinned_.end()) {
      FileStatus status;
      *moved =
          !host_.status_of(*directory, ".", &status) || !(identity_of(status) == pinned->second);
      if (*moved) return nullptr;
    }
    return open_.emplace(prefix, std::move(directory)).first->second.get();
  }

  // Completes `group` and makes every change in the directories durable (one sync per
  // directory, however many files), then closes them.
  void finish(GroupCommit* group) {
    group->complete();
    group->settle();
    group->forget_directories();
    open_.clear();
  }

 private:
  static constexpr size_t kMaxOpen = 64;
  Host& host_;
  std::map<std::string, std::unique_ptr<Directory>> open_;
  std::map<std::string, FileIdentity> pinned_;
};

// The name of a signal, for the summary.
std::string signal_name(int signal_number) {
  switch (signal_number) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
#ifndef _WIN32
    case SIGHUP:
      return "SIGHUP";
    case SIGPIPE:
      return "SIGPIPE";
    case SIGQUIT:
      return "SIGQUIT";
#endif
    default:
      return "signal " + std::to_string(signal_number);
  }
}

// One run over the operands: conversion, dry run or undo, each file's outcome counted.
class Run {
 public:
  Run(Host& host, const Options& options)
      : progress_(host.progress_wanted(options.quiet)
                      ? std::make_optional<ProgressHost>(&host, &outcomes_)
                      : std::nullopt),
        host_(progress_ ? *progress_ : host),
        options_(options),
        preview_(&host_),
        group_(host_, &outcomes_, options.quiet, GroupCommit::kMaxFilesAtOnce,
               decoding_of(options)),
        directories_(host_),
        start_(std::chrono::steady_clock::now()) {}

  // Does to every file `operand` names what the options ask: the files a pattern matches, in
  // name order (with --recursive, in its directory and every one beneath it), or the one file
  // a name names (`literal`). A directory's names are gathered before the first is touched, so
  // the files a run creates are not offered again.
  void take(std::string_view operand, bool literal) {
    const std::string prefix(directory_prefix(operand));
    const std::string rest(operand.substr(prefix.size()));
    bool moved = false;
    Directory* directory = directories_.open(prefix, &group_, &moved);
    if (moved) {
      // Another directory under the name than when the run started: a link in its path
      // re-pointed meanwhile. Its names were the shell's, for the directory that was there.
      report_error_at(host_, operand,
                      "cannot open " + host_.shown_name(prefix.empty() ? "." : prefix),
                      "it is not the folder it was when the run started");
      ++outcomes_.failed;
      return;
    }
    if (directory == nullptr) {
      const std::string reason = host_.error_text();
      nothing_matched(operand, "cannot open " + host_.shown_name(prefix.empty() ? "." : prefix),
                      reason);
      return;
    }
    const size_t found_before = outcomes_.found;
    if (literal) {
      if (host_.is_ordinary_file(*directory, rest)) {
        NameList names;
        names.add(rest);
        work_on(*directory, names);
      }
    } else {
      work_in(*directory, rest);
      if (options_.recursive) walk(*directory, rest);
    }
    if (outcomes_.found == found_before) {
      nothing_matched(operand, literal ? "no such ordinary file" : "no file matches");
    }
  }

  // Pins the directory of each of `operands`, names a shell expanded, before any is worked on
  // (Directories::pin).
  void pin_directories(const std::vector<std::string>& operands) {
    for (const std::string& operand : operands) {
      if (host_.pending_signal() != 0) return;
      directories_.pin(std::string(directory_prefix(operand)));
    }
  }

  // True if `operand` names an ordinary file as it stands, not as a pattern.
  bool names_a_file(std::string_view operand) {
    const std::string prefix(directory_prefix(operand));
    bool moved = false;
    Directory* directory = directories_.open(prefix, &group_, &moved);
    return directory != nullptr &&
           host_.is_ordinary_file(*directory, std::string(operand.substr(prefix.size())));
  }

  // Ends the run: every change made durable and its text shown, then the summary on standard
  // error. Returns the exit status.
  int finish() {
    directories_.finish(&group_);
    if (progress_) progress_->clear();
    host_.flush_console();
    const int signal_number = host_.pending_signal();
    // A run that found nothing at all has said so already, operand by operand.
    if (outcomes_.found > 0 || signal_number != 0) {
      const double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
      host_.print_error(outcomes_.summary(options_.undo, options_.dry_run, seconds,
                                          signal_number != 0 ? signal_name(signal_number) : "") +
                        "\n");
    }
    return outcomes_.exit_status();
  }

 private:
  void nothing_matched(std::string_view operand, std::string_view why,
                       std::string_view reason = {}) {
    report_error_at(host_, operand, why, reason);
  }

  // The files `pattern` matches in `directory`: what a stopped run left there, then each file.
  void work_in(Directory& directory, const std::string& pattern) {
    const LeftoverCounts leftovers =
        report_leftovers(host_, directory, pattern, options_.dry_run || options_.undo);
    outcomes_.finished += leftovers.finished;
    outcomes_.named += leftovers.named;
    if (leftovers.changed) group_.hold("", &directory);
    NameList names;
    host_.find_files(directory, pattern, &names);
    work_on(directory, names);
  }

  // Does what the options ask to each of `names` in `directory`, counting them as found first,
  // and where a progress line shows them, their bytes.
  void work_on(Directory& directory, const NameList& names) {
    outcomes_.found += names.size();
    if (progress_) {
      for (size_t i = 0; i < names.size(); ++i) {
        FileStatus status;
        if (host_.status_of(directory, names.name(i), &status)) {
          outcomes_.found_bytes += status.size;
        }
      }
    }
    for (size_t i = 0; i < names.size(); ++i) {
      if (host_.pending_signal() != 0) return;
      one_file(directory, file_names(names[i]));
    }
  }

  // Every directory beneath `root`, walked (driver/tree_walk.h): the files of each worked on,
  // each let go to the group, which closes it once nothing waits on it.
  void walk(Directory& root, const std::string& pattern) {
    TreeVisitor visitor;
    visitor.enter = [this, &pattern](Directory& directory) { work_in(directory, pattern); };
    visitor.leave = [this](std::unique_ptr<Directory> directory) {
      group_.adopt(std::move(directory));
    };
    visitor.cannot_enter = [this](const Directory& parent, const std::string& name) {
      report_error(host_, parent, name, "cannot enter", host_.error_text());
      ++outcomes_.failed;
    };
    walk_tree(host_, root, options_.one_file_system, visitor);
  }

  void one_file(Directory& directory, const FileNames& names) {
    if (!options_.undo && !options_.dry_run) {
      group_.add(directory, names);
      return;
    }
    // A dry run or an undo: one file at a time, its text in line with the group's.
    HeldConsole held(options_.dry_run ? static_cast<Host*>(&preview_) : &host_);
    ConvertResult result;
    if (options_.undo) {
      result = restore_file(held, directory, names, options_.dry_run);
      if (options_.dry_run && result == ConvertResult::kConverted) {
        preview_.will_restore(directory, names);
      }
    } else {
      result = preview_conversion(held, directory, names, decoding_of(options_));
      if (result == ConvertResult::kConverted) preview_.will_convert(directory, names);
    }
    // The bytes count only for the progress line.
    FileStatus status;
    outcomes_.add(result,
                  progress_ && host_.status_of(directory, names.source, &status) ? status.size : 0);
    std::string text = held.take_text();
    if (options_.quiet) text = quiet_text(text, result == ConvertResult::kConverted);
    const bool renamed = !options_.dry_run && result == ConvertResult::kConverted;
    group_.hold(text, renamed ? &directory : nullptr);
    // An undo's " OK." waits for its directory's sync: one for every window's worth of files.
    if (renamed && ++restored_since_sync_ >= GroupCommit::kMaxFilesAtOnce) {
      group_.settle();
      restored_since_sync_ = 0;
    }
    host_.flush_console();
  }

  Outcomes outcomes_;
  std::optional<ProgressHost> progress_;
  Host& host_;
  const Options& options_;
  PreviewHost preview_;
  GroupCommit group_;
  Directories directories_;
  std::chrono::steady_clock::time_point start_;
  size_t restored_since_sync_ = 0;
};

}  // namespace

int run_batch(Host& host, const CommandLine& command_line) {
  const Options options = parse_options(command_line.arguments);
  // Quiet, standard output holds only the files that were not converted.
  if (!options.quiet || options.action != Action::kConvert || options.operands.empty()) {
    host.print("Vorma " VORMA_VERSION
               " - converts 8-bit A-law WAVE files to 16-bit PCM in place\n");
  }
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
  if (literal) run.pin_directories(operands);
  for (size_t i = 0; i < (each ? operands.size() : 1) && host.pending_signal() == 0; ++i) {
    run.take(operands[i], literal);
  }
  return run.finish();
}

}  // namespace vorma
