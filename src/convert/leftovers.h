// SPDX-License-Identifier: Apache-2.0
// What a stopped run left behind: finished where it is provably the tool's own work, named
// where it cannot be.
#ifndef VORMA_CONVERT_LEFTOVERS_H_
#define VORMA_CONVERT_LEFTOVERS_H_

#include <cstddef>
#include <string>

#include "host/host.h"

namespace vorma {

struct LeftoverCounts {
  size_t finished = 0;   // conversions finished (or, in a dry run, that would be)
  size_t named = 0;      // sets that could not be finished, named for a person to act on
  bool changed = false;  // a name in the directory changed: it wants a sync
};

// Finds each conversion in `directory` that a run stopped midway (killed, or the power lost)
// and that concerns a name `name_pattern` matches or would match, where no run holds its PCM
// file STEM.snd (Host::claim), and
//  - the source is still under its name with no backup, and STEM.snd is its complete PCM file:
//    STEM.snd is removed, so that the conversion that follows makes it anew;
//  - STEM.snd is the complete PCM file of the backup STEM.voc, and the source's name is missing
//    (stopped between the two renames of a file system without hard links) or names the backup
//    too (stopped between the link and the exchange): the swap is finished;
//  - STEM.snd is a second name of the backup and the source its conversion (stopped after the
//    exchange, before the name it left went): that name goes.
// It acts only on what it can prove is the tool's own: one owner for every file of the set,
// the source and the backup one file (the same inode; where the file system numbers inodes by
// path, the same bytes), the PCM file the conversion (stopped_runs in the source says how much
// of it), and never a name that is its own backup; and each rename or removal happens only
// while the names hold what was proven. Each gets a line saying what was done. Anything else is
// left to the conversion, which names what is in its way. A set whose swap cannot be finished
// is named with what blocks it; no command is offered. With `dry_run`, says what it would do and
// does nothing. The source's name is taken to have the pattern's extension (".wav" where the
// pattern spells none out).
LeftoverCounts report_leftovers(Host& host, Directory& directory, const std::string& name_pattern,
                                bool dry_run);

}  // namespace vorma

#endif  // VORMA_CONVERT_LEFTOVERS_H_
