// SPDX-License-Identifier: Apache-2.0
// Undoing a conversion: the original put back under its name, in place of the PCM file that was
// made from it, and only there.
#ifndef VORMA_CONVERT_RESTORE_FILE_H_
#define VORMA_CONVERT_RESTORE_FILE_H_

#include "convert/convert_file.h"
#include "convert/file_names.h"
#include "host/host.h"

namespace vorma {

// Puts the backup `names.backup` of `directory` back under `names.source`, if the file under
// `names.source` is exactly the PCM file a conversion makes of that backup, and the backup has
// its owner and group and is not newer: a file edited since, another file given the name, or a
// backup someone else wrote is never put in its place. The backup is renamed over the PCM file in
// one atomic step once both are checked and unchanged, so wherever the process stops, the
// original is whole under one of the two names. Prints "<source> <- <backup> : ", then " OK."
// or why the file was left alone; with `dry_run`, makes the same checks and prints
// "Would be restored." instead of renaming. kConverted means restored (or restorable). The
// caller syncs the directory afterwards (Host::sync_directory).
ConvertResult restore_file(Host& host, Directory& directory, const FileNames& names, bool dry_run);

// How much of a conversion a file must hold to count as it.
enum class Extent {
  kWhole,    // every byte
  kFull,     // its full length, each page (4 KiB of the file) either as converted or zeros, as
             // a power cut leaves a file whose blocks were not all written
  kWritten,  // as kFull, to any length up to the full one, as a run stopped while writing
             // leaves it
};

// Whether `pcm` is the PCM file a conversion makes of `original` (an A-law or mu-law file), to
// `extent`, by any curve a conversion may use (for A-law, the tool's or G.711's): its header,
// then every sample the expansion of the original's. kUnknown if either cannot be read or a
// signal asks the tool to stop.
enum class Made { kYes, kNo, kUnknown };
Made made_from(Host& host, SourceFile& original, SourceFile& pcm, Extent extent = Extent::kWhole);

}  // namespace vorma

#endif  // VORMA_CONVERT_RESTORE_FILE_H_
