// SPDX-License-Identifier: Apache-2.0
// What a stopped run left behind, named so that a person can finish or undo it.
#ifndef VORMA_CONVERT_LEFTOVERS_H_
#define VORMA_CONVERT_LEFTOVERS_H_

#include <string>

#include "host/host.h"

namespace vorma {

// Prints a line for each conversion in `directory` that a run stopped midway (killed, or the
// power lost) and that concerns a name `name_pattern` matches or would match: a complete PCM
// file STEM.snd made from the backup STEM.voc, where
//  - the source's name is missing (stopped between the two renames of a file system without
//    hard links): the backup is the original;
//  - the source is still there as a second name of the backup (stopped between the link and the
//    rename): both names are the original.
// Only what it can prove is named: the files of a set all have one owner, and the source and
// the backup are one file (the same inode; where the file system numbers inodes by path, the
// same bytes). The line gives the commands that finish and that undo the conversion where
// every name in them prints as it stands, so that pasted into a shell they do exactly that;
// otherwise it says to act by hand. The source's name is taken to have the pattern's
// extension (".wav" where the pattern spells none out). Reads only; nothing is touched.
void report_leftovers(Host& host, Directory& directory, const std::string& name_pattern);

}  // namespace vorma

#endif  // VORMA_CONVERT_LEFTOVERS_H_
