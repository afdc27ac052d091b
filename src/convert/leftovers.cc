// SPDX-License-Identifier: Apache-2.0
#include "convert/leftovers.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "convert/file_names.h"
#include "convert/report.h"
#include "convert/restore_file.h"
#include "host/commands.h"
#include "host/wildcard.h"

namespace vorma {
namespace {

// The extension a source of `name_pattern` has: the pattern's own where it spells one out
// ("*.wav"), else ".wav".
std::string source_extension(const std::string& name_pattern) {
  const size_t dot = name_pattern.find_last_of('.');
  if (dot == std::string::npos || has_wildcard(name_pattern.substr(dot))) return ".wav";
  return name_pattern.substr(dot);
}

// Whether the file `pcm` of `directory` is the complete PCM file made of its `original`, or with
// `prefix`, the start of it.
bool made_of(Host& host, Directory& directory, const std::string& pcm,
             const std::string& original_name, bool prefix = false) {
  const std::unique_ptr<SourceFile> original = host.open_source(directory, original_name);
  const std::unique_ptr<SourceFile> converted = host.open_source(directory, pcm);
  return original != nullptr && converted != nullptr &&
         made_from(host, *original, *converted, prefix) == Made::kYes;
}

// Whether the files `a` and `b` of `directory`, whose status is given, are one file: the same
// inode, or, where the file system numbers its inodes by path (sshfs), the same bytes. Stops
// at the first difference, and when a signal asks the tool to stop.
bool one_file(Host& host, Directory& directory, const std::string& a, const FileStatus& a_status,
              const std::string& b, const FileStatus& b_status) {
  if (a_status.size != b_status.size || a_status.device != b_status.device) return false;
  if (a_status.inode == b_status.inode) return true;
  if (host.identifies_files_by_inode(directory)) return false;
  const std::unique_ptr<SourceFile> a_file = host.open_source(directory, a);
  const std::unique_ptr<SourceFile> b_file = host.open_source(directory, b);
  if (a_file == nullptr || b_file == nullptr) return false;
  std::vector<char> a_bytes(kReadBlockBytes);
  std::vector<char> b_bytes(kReadBlockBytes);
  for (uint64_t at = 0; at < a_status.size; at += kReadBlockBytes) {
    if (host.pending_signal() != 0) return false;
    const int64_t got_a = a_file->read_at(at, a_bytes.data(), kReadBlockBytes);
    const int64_t got_b = b_file->read_at(at, b_bytes.data(), kReadBlockBytes);
    if (got_a <= 0 || got_a != got_b ||
        !std::equal(a_bytes.begin(), a_bytes.begin() + got_a, b_bytes.begin())) {
      return false;
    }
  }
  return true;
}

// The line of a set finished (`done`: "' is finished: "), or that a dry run would finish.
void report_finished(Host& host, const Directory& directory, const FileNames& names,
                     std::string_view done) {
  report(host, directory, "Left by a stopped run: '", names.source, done);
  report(host, directory, "'", names.backup, "' is the original, ");
  report(host, directory, "'", names.source, "' its PCM file.\n");
}

// Names a set that could not be finished: the line, with the commands that finish and that undo
// it where every name in them prints as it stands, so that pasted into a shell they do exactly
// that and nothing else; otherwise the word to act by hand.
void print_by_hand(Host& host, Directory& directory, const FileNames& names, bool source_there) {
  // The names as a person reads them, and whether each is also what a shell must be given.
  bool typed_as_shown = true;
  const auto shown_path = [&host, &directory, &typed_as_shown](const std::string& name) {
    const std::string path = directory.prefix() + name;
    std::string text = host.shown_name(path);
    typed_as_shown = typed_as_shown && text == path && quotable(path);
    return text;
  };
  const std::string source_shown = shown_path(names.source);
  const std::string backup_shown = shown_path(names.backup);
  const std::string temporary_shown = shown_path(names.temporary);
  // One line: "Left by a stopped run: 'a' and 'b' are both the original, 'c' its PCM file."
  const auto quoted = [](const std::string& text) { return "'" + text + "'"; };
  std::string line = "Left by a stopped run: ";
  if (source_there) {
    line += quoted(source_shown);
    line += " and ";
    line += quoted(backup_shown);
    line += " are both the original, ";
  } else {
    line += quoted(backup_shown);
    line += " is the original of ";
    line += quoted(source_shown);
    line += ", ";
  }
  line += quoted(temporary_shown);
  line += " its PCM file.";
  if (!typed_as_shown) {
    line += " Their names cannot be typed as shown: finish or undo it by hand.";
  } else if (source_there) {
    line += " To finish: " + move_command(temporary_shown, source_shown, true) +
            " To undo: " + remove_command({temporary_shown, backup_shown});
  } else {
    line += " To finish: " + move_command(temporary_shown, source_shown, false) +
            " To undo: " + move_command(backup_shown, source_shown, false) + " && " +
            remove_command({temporary_shown});
  }
  host.print(line + "\a\n");
  report_error(host, directory, names.source,
               "a stopped run's conversion could not be finished: finish or undo it by hand");
}

}  // namespace

LeftoverCounts report_leftovers(Host& host, Directory& directory, const std::string& name_pattern,
                                bool dry_run) {
  LeftoverCounts counts;
  NameList temporaries;
  host.find_files(directory, "*.snd", &temporaries);
  const std::string extension = source_extension(name_pattern);
  for (size_t i = 0; i < temporaries.size(); ++i) {
    const std::string temporary = temporaries.name(i);
    if (host.pending_signal() != 0) break;
    const std::string source = temporary.substr(0, temporary.size() - 4) + extension;
    const FileNames names = file_names(source);
    FileStatus pcm;
    FileStatus original;
    if (names.temporary != temporary || !wildcard_match(name_pattern, source) ||
        !host.status_of(directory, temporary, &pcm) || host.being_written(directory, temporary)) {
      continue;
    }
    FileStatus backup;
    const bool backup_there = host.status_of(directory, names.backup, &backup);
    const bool source_there = host.status_of(directory, source, &original);
    if (!backup_there) {
      // Stopped before the swap began: the original under its own name, and beside it its PCM
      // file, whole or as far as it was written, of the source's owner or of this run's user
      // (who created it; others cannot make a file of theirs). It is removed, and the file
      // converted anew.
      if (!source_there || (pcm.owner != original.owner && pcm.owner != host.user()) ||
          !made_of(host, directory, temporary, source, true)) {
        continue;
      }
      host.print("Left by a stopped run: ");
      report(host, directory, "'", temporary, "', the PCM file of ");
      report(host, directory, "'", source,
             dry_run ? "', would be made anew.\n" : "', is made anew.\n");
      if (!dry_run && !host.remove_file(directory, temporary)) {
        const std::string reason = host.error_text();
        report_failure(host, directory, source, "Delete of '", temporary, "' failed!\a\n",
                       "cannot remove " + shown(host, directory, temporary), reason);
        ++counts.named;
        continue;
      }
      counts.changed = !dry_run;
      continue;
    }
    if (pcm.owner != backup.owner) continue;
    // The PCM file first: a mismatch shows in its size at once.
    if (!made_of(host, directory, temporary, names.backup)) continue;
    // A source of its own, or another owner's: the backup and the PCM file are not its.
    const bool source_is_file = source_there && host.is_ordinary_file(directory, source);
    if (source_is_file && (original.owner != backup.owner ||
                           !one_file(host, directory, source, original, names.backup, backup))) {
      continue;
    }
    // Proven: the original is the backup, the PCM file its conversion, synced before the swap
    // began. The swap is finished, the PCM file taking the source's name, unless something that
    // is no file has taken it meanwhile.
    if (source_there && !source_is_file) {
      ++counts.named;
      print_by_hand(host, directory, names, false);
      continue;
    }
    if (dry_run) {
      ++counts.finished;
      report_finished(host, directory, names, "' would be finished: ");
      continue;
    }
    // The source, looked at once more: a file put under its name since is not replaced. The gap
    // to the rename is a few system calls, as in a conversion's swap.
    FileStatus again;
    if (source_is_file &&
        (!host.status_of(directory, source, &again) || !same_file_unchanged(original, again))) {
      continue;
    }
    const bool finished = source_is_file ? host.rename_replace(directory, temporary, source)
                                         : host.rename_no_replace(directory, temporary, source);
    if (finished) {
      counts.changed = true;
      ++counts.finished;
      report_finished(host, directory, names, "' is finished: ");
      continue;
    }
    const std::string reason = host.error_text();
    report_error(host, directory, source,
                 "cannot rename " + shown(host, directory, temporary) + " to " +
                     shown(host, directory, source),
                 reason);
    ++counts.named;
    print_by_hand(host, directory, names, source_is_file);
  }
  return counts;
}

}  // namespace vorma
