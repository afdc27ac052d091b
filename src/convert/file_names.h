// SPDX-License-Identifier: Apache-2.0
// Every name a conversion uses, and the one place their rules live.
//
// All three are bare names in the directory where the file was found, formed from the file's;
// every call on them is made relative to that directory.
#ifndef VORMA_CONVERT_FILE_NAMES_H_
#define VORMA_CONVERT_FILE_NAMES_H_

#include <string>
#include <string_view>

namespace vorma {

struct FileNames {
  // The file itself: m1.wav.
  std::string source;
  // Where the PCM file is written: the name without its extension (from its last dot on), then
  // ".snd". take.2.wav gives take.2.snd, memo gives memo.snd.
  std::string temporary;
  // Where the original is kept: the name with its last three characters replaced by "voc", or
  // with ".voc" appended if it is shorter than three. m1.wav gives m1.voc, memo gives mvoc.
  std::string backup;
};

// The names for the file `name`.
FileNames file_names(std::string_view name);

// Whether the backup name is the file's own: its name ends in "voc" (in any case, as a file
// system that folds case takes it).
bool is_own_backup(const FileNames& names);

}  // namespace vorma

#endif  // VORMA_CONVERT_FILE_NAMES_H_
