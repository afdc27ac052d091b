// SPDX-License-Identifier: Apache-2.0
#include "convert/file_names.h"

#include "host/path.h"

namespace vorma {

FileNames file_names(std::string_view name) {
  constexpr size_t kReplaced = 3;
  FileNames names;
  names.source = name;
  // With no dot, find_last_of gives npos and substr keeps the whole name, so memo becomes
  // memo.snd.
  names.temporary = name.substr(0, name.find_last_of('.'));
  names.temporary += ".snd";
  // A name under three characters gets ".voc" appended, so ab gives ab.voc.
  names.backup = name.size() < kReplaced ? names.source + ".voc"
                                         : names.source.substr(0, name.size() - kReplaced) + "voc";
  return names;
}

bool is_own_backup(const FileNames& names) { return folded(names.source) == folded(names.backup); }

}  // namespace vorma
