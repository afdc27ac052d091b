// SPDX-License-Identifier: Apache-2.0
#include "convert/leftovers.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "convert/file_names.h"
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

// Whether the file `pcm` of `directory` is the complete PCM file made of its `backup`.
bool made_of_backup(Host& host, Directory& directory, const std::string& pcm,
                    const std::string& backup) {
  const std::unique_ptr<SourceFile> original = host.open_source(directory, backup);
  const std::unique_ptr<SourceFile> converted = host.open_source(directory, pcm);
  return original != nullptr && converted != nullptr &&
         made_from(host, *original, *converted) == Made::kYes;
}

// Whether the files `a` and `b` of `directory` are one file: the same inode, or, where the file
// system numbers its inodes by path (sshfs), the same bytes.
bool one_file(Host& host, Directory& directory, const std::string& a, const std::string& b) {
  FileStatus a_status;
  FileStatus b_status;
  if (!host.status_of(directory, a, &a_status) || !host.status_of(directory, b, &b_status) ||
      a_status.size != b_status.size) {
    return false;
  }
  if (a_status.device == b_status.device && a_status.inode == b_status.inode) return true;
  const std::unique_ptr<SourceFile> a_file = host.open_source(directory, a);
  const std::unique_ptr<SourceFile> b_file = host.open_source(directory, b);
  if (a_file == nullptr || b_file == nullptr) return false;
  std::vector<char> a_bytes(kReadBlockBytes);
  std::vector<char> b_bytes(kReadBlockBytes);
  for (uint64_t at = 0; at < a_status.size; at += kReadBlockBytes) {
    const int64_t got_a = a_file->read_at(at, a_bytes.data(), kReadBlockBytes);
    const int64_t got_b = b_file->read_at(at, b_bytes.data(), kReadBlockBytes);
    if (got_a <= 0 || got_a != got_b ||
        !std::equal(a_bytes.begin(), a_bytes.begin() + got_a, b_bytes.begin())) {
      return false;
    }
  }
  return true;
}

}  // namespace

void report_leftovers(Host& host, Directory& directory, const std::string& name_pattern) {
  std::vector<std::string> temporaries;
  host.find_files(directory, "*.snd", &temporaries);
  const std::string extension = source_extension(name_pattern);
  for (const std::string& temporary : temporaries) {
    const std::string source = temporary.substr(0, temporary.size() - 4) + extension;
    const FileNames names = file_names(source);
    if (names.temporary != temporary || !wildcard_match(name_pattern, source) ||
        !host.exists(directory, names.backup)) {
      continue;
    }
    const bool source_there = host.exists(directory, source);
    // A source of its own: the backup and the PCM file are not its.
    if (source_there && !one_file(host, directory, source, names.backup)) continue;
    if (!made_of_backup(host, directory, temporary, names.backup)) continue;

    const auto shown = [&host, &directory](const std::string& name) {
      return host.shown_name(directory.prefix() + name);
    };
    host.print("Left by a stopped run: ");
    if (source_there) {
      host.print("'" + shown(source) + "' and '" + shown(names.backup) +
                 "' are both the original, '" + shown(temporary) + "' its PCM file. To finish: " +
                 move_command(shown(temporary), shown(source), true) +
                 " To undo: " + remove_command({shown(temporary), shown(names.backup)}));
    } else {
      host.print("'" + shown(names.backup) + "' is the original of '" + shown(source) + "', '" +
                 shown(temporary) + "' its PCM file. To finish: " +
                 move_command(shown(temporary), shown(source), false) +
                 " To undo: " + move_command(shown(names.backup), shown(source), false) + " && " +
                 remove_command({shown(temporary)}));
    }
    host.print("\a\n");
  }
}

}  // namespace vorma
