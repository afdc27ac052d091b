// SPDX-License-Identifier: Apache-2.0
#include "convert/leftovers.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "convert/file_names.h"
#include "convert/report.h"
#include "convert/restore_file.h"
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

// Whether the file `original_name` of `directory` is the original `pcm` holds the conversion
// of, to `extent`.
bool converted_from(Host& host, Directory& directory, const std::string& original_name,
                    SourceFile& pcm, Extent extent) {
  const std::unique_ptr<SourceFile> original = host.open_source(directory, original_name);
  return original != nullptr && made_from(host, *original, pcm, extent) == Made::kYes;
}

// Whether the file `pcm_name` of `directory` is the whole conversion of `original_name`.
bool made_into(Host& host, Directory& directory, const std::string& original_name,
               const std::string& pcm_name) {
  const std::unique_ptr<SourceFile> pcm = host.open_source(directory, pcm_name);
  return pcm != nullptr && converted_from(host, directory, original_name, *pcm, Extent::kWhole);
}

// Whether the files `a` and `b` of `directory`, whose status is given, are one file: the same
// inode, or, where the file system numbers its inodes by path (sshfs), the same bytes. Stops
// at the first difference, and when a signal asks the tool to stop.
bool same_file(Host& host, Directory& directory, const std::string& a, const FileStatus& a_status,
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

// How much of its conversion a file under the temporary name of `original`, with no backup
// beside, must hold to be what a stopped run left (`pcm` its status); none if it cannot be.
// Where the file system makes PCM files without a name (Host::creates_unnamed), a run names
// one only once it is complete, synced and given its source's owner (or, where a user other
// than root could not give it, left the run's user's): only that is a run's. Elsewhere a run
// creates it under its name, 0600 and its user's, writes it in order and then gives it the
// source's owner, and a power cut may leave blocks of it unwritten, as zeros: a file of the
// source's owner, or one still as it was created, to any length; one of the run's user in
// full. So root's own files (an empty marker.snd beside another user's marker.wav) are not
// taken for a run's.
std::optional<Extent> stopped_runs(Host& host, Directory& directory, const FileStatus& pcm,
                                   const FileStatus& original) {
  const uint32_t user = host.user();
  if (host.creates_unnamed(directory)) {
    if (pcm.owner == original.owner || (user != 0 && pcm.owner == user)) return Extent::kWhole;
    return std::nullopt;
  }
  constexpr uint32_t kCreated = 0600;
  if (pcm.owner == original.owner || (pcm.owner == user && pcm.permissions == kCreated)) {
    return Extent::kWritten;
  }
  if (pcm.owner == user) return Extent::kFull;
  return std::nullopt;
}

// The line of a set finished (`done`: "' is finished: "), or that a dry run would finish.
void report_finished(Host& host, const Directory& directory, const FileNames& names,
                     std::string_view done) {
  report(host, directory, "Left by a stopped run: '", names.source, done);
  report(host, directory, "'", names.backup, "' is the original, ");
  report(host, directory, "'", names.source, "' its PCM file.\n");
}

// Names a proven set that could not be finished, and what stands in its way (`blocker`): the
// next run finishes it once that is cleared. No command is offered: a path pasted into a
// shell later could lead elsewhere by then.
void report_blocked(Host& host, Directory& directory, const FileNames& names, bool source_there,
                    const std::string& blocker) {
  const auto quoted = [&host, &directory](const std::string& name) {
    return "'" + shown(host, directory, name) + "'";
  };
  std::string line = "Left by a stopped run: ";
  line += source_there
              ? quoted(names.source) + " and " + quoted(names.backup) + " are both the original, "
              : quoted(names.backup) + " is the original of " + quoted(names.source) + ", ";
  line += quoted(names.temporary) + " its PCM file. It cannot be finished: " + blocker +
          ". Once that is cleared, a run finishes it.\a\n";
  host.print(line);
  report_error(host, directory, names.source,
               "a stopped run's conversion cannot be finished: " + blocker);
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
    // A name that is its own backup is no source: finishing it would replace the original.
    if (names.temporary != temporary || is_own_backup(names) ||
        !wildcard_match(name_pattern, source)) {
      continue;
    }
    // Held by this run alone from here on; a live run's file, or one another run is
    // finishing, is not taken.
    const std::unique_ptr<SourceFile> claimed = host.claim(directory, temporary);
    if (claimed == nullptr) continue;
    const FileStatus& pcm = claimed->status();
    FileStatus original;
    FileStatus backup;
    const bool backup_there = host.status_of(directory, names.backup, &backup);
    const bool source_there = host.status_of(directory, source, &original);
    if (!backup_there) {
      // Stopped before the swap began: the original under its own name, and beside it its PCM
      // file, as far as it was written. It is removed, and the file converted anew.
      const std::optional<Extent> extent =
          source_there ? stopped_runs(host, directory, pcm, original) : std::nullopt;
      if (!extent || !converted_from(host, directory, source, *claimed, *extent)) continue;
      host.print("Left by a stopped run: ");
      report(host, directory, "'", temporary, "', the PCM file of ");
      report(host, directory, "'", source,
             dry_run ? "', would be made anew.\n" : "', is made anew.\n");
      if (!dry_run && !host.remove_file(directory, temporary, identity_of(pcm))) {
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
    // A source of its own, or another owner's: the backup and the PCM file are not its.
    const bool source_is_file = source_there && host.is_ordinary_file(directory, source);
    const bool source_is_original =
        source_is_file && original.owner == backup.owner &&
        same_file(host, directory, source, original, names.backup, backup);
    // Stopped after the PCM file took the source's name, before the name it left, a second
    // one of the original, went: the set is finished once that name goes.
    if (!source_is_original && source_is_file && identity_of(pcm) == identity_of(backup) &&
        original.owner == backup.owner && made_into(host, directory, names.backup, source)) {
      if (dry_run || host.remove_file(directory, temporary, identity_of(pcm))) {
        counts.changed = !dry_run;
        ++counts.finished;
        report_finished(host, directory, names,
                        dry_run ? "' would be finished: " : "' is finished: ");
      }
      continue;
    }
    // The PCM file first: a mismatch shows in its size at once.
    if (!converted_from(host, directory, names.backup, *claimed, Extent::kWhole)) continue;
    if (source_is_file && !source_is_original) continue;
    // Proven: the original is the backup, the PCM file its conversion, synced before the swap
    // began. The swap is finished, the PCM file taking the source's name, unless something that
    // is no file has taken it meanwhile.
    if (source_there && !source_is_file) {
      ++counts.named;
      report_blocked(host, directory, names, false,
                     "'" + shown(host, directory, source) + "' is not a file");
      continue;
    }
    if (dry_run) {
      ++counts.finished;
      report_finished(host, directory, names, "' would be finished: ");
      continue;
    }
    // The PCM file takes the source's name only if both names still hold what was proven, even
    // should another run or user change one while the rename is under way.
    bool finished = false;
    bool changed = false;
    if (source_is_file) {
      const Host::Replaced replaced = host.rename_replace(directory, temporary, identity_of(pcm),
                                                          source, identity_of(original));
      finished = replaced == Host::Replaced::kYes;
      changed = replaced == Host::Replaced::kChanged;
    } else if (host.rename_no_replace(directory, temporary, source)) {
      // Whatever the name held when it moved is looked at: anything but the proven file goes
      // back.
      FileStatus moved;
      finished =
          host.status_of(directory, source, &moved) && identity_of(moved) == identity_of(pcm);
      changed = !finished;
      if (changed) (void)host.rename_no_replace(directory, source, temporary);
    }
    if (finished) {
      counts.changed = true;
      ++counts.finished;
      report_finished(host, directory, names, "' is finished: ");
      continue;
    }
    if (changed) continue;  // someone else's work now: the next run looks again
    const std::string reason = host.error_text();
    report_error(host, directory, source,
                 "cannot rename " + shown(host, directory, temporary) + " to " +
                     shown(host, directory, source),
                 reason);
    ++counts.named;
    report_blocked(host, directory, names, source_is_file, reason);
  }
  return counts;
}

}  // namespace vorma
