// SPDX-License-Identifier: Apache-2.0
// Conversion of one 8-bit A-law (or, when asked, mu-law) WAVE file into a 16-bit PCM WAVE file,
// in place.
//
// The PCM file is written under the temporary name, which must not exist yet. When it is complete
// it gets the source's owner, rights and times and is synced to stable storage; then, if the
// source name still names the file that was read, unchanged, the two are swapped: the source
// keeps its bytes under the backup name, and the PCM file takes the source's
// name, by a hard link and an atomic rename, or by two renames where the file system has no
// links. Nothing is ever replaced but the source's own name. Whatever fails, the original bytes
// stay intact under the source name or, once the swap has happened, under the backup name; no
// temporary file is left behind unless the console names it. Every name is one of the
// directory given, which was opened once (Host::open_directory).
#ifndef VORMA_CONVERT_CONVERT_FILE_H_
#define VORMA_CONVERT_CONVERT_FILE_H_

#include <cstddef>
#include <memory>

#include "codec/alaw.h"
#include "convert/file_names.h"
#include "convert/sample_layout.h"
#include "host/host.h"

namespace vorma {

// Source bytes read per step, at offsets aligned to it; whatever else reads a whole file (the
// undo's comparison, a leftover's) reads in the same steps.
inline constexpr size_t kReadBlockBytes = size_t{64} * 1024;

enum class ConvertResult {
  kConverted,
  kLeftAlone,    // not a file to convert (not WAVE, not A-law, nothing to restore): no failure
  kFailed,       // reported on the console and standard error; the file is left as it was
  kInterrupted,  // a signal arrived; the file is left as it was, the batch should end
};

// Which files are converted, and by which curve: A-law files by the tool's own curve, or with
// `g711` by G.711's; mu-law files only with `mu_law` (by G.711's, the only mu-law curve), else
// they are left alone as not A-law.
struct Decoding {
  bool g711 = false;
  bool mu_law = false;
};

// The curve a file of `companding` is expanded by.
constexpr Curve curve_for(Companding companding, const Decoding& decoding) {
  if (companding == Companding::kMuLaw) return Curve::kG711MuLaw;
  return decoding.g711 ? Curve::kG711Alaw : Curve::kToolAlaw;
}

// Converts the file `names.source` of `directory` through `names.temporary`, keeping the
// original as `names.backup`, and reports its progress and fate on the host's console:
// the line "<source> -> <temporary> : ", a dot per 1000 source sample bytes, then " OK." or
// the lines saying why the file was left alone (and, for a failure, a line on standard error).
// " OK." means the PCM file's bytes are on stable storage; its name is, once the caller has
// synced the directory (Host::sync_directory). Before it writes anything, the rules the system
// will apply to the swap are checked (Host::refusal), and the free space.
ConvertResult convert_file(Host& host, Directory& directory, const FileNames& names,
                           const Decoding& decoding = {});

// What convert_file would do, without creating, renaming or changing anything: the same checks
// of the header and of the names in the way, each file's line, then either the very message a
// conversion would print for a file it leaves alone, or "Would be converted.". Reads only the
// header. kConverted means the file would be converted.
ConvertResult preview_conversion(Host& host, Directory& directory, const FileNames& names,
                                 const Decoding& decoding = {});

// convert_file in two parts, so that a caller can start the syncs of several PCM files before
// it waits for the first: write_pcm_file for each, then finish_conversion for each in turn.

// A PCM file written in full and given the source's attributes, its sync started.
struct WrittenFile {
  Directory* directory = nullptr;  // where the file is; outlives the WrittenFile
  FileNames names;
  FileStatus opened;                   // the source as it was when opened
  std::unique_ptr<TargetFile> target;  // the PCM file under names.temporary, still open
  bool synced = false;  // its contents made durable already, with its whole file system's
};

// The first part: prints the file's line and dots and writes the PCM file. kConverted means
// that `*written` holds it, for finish_conversion or abandon_conversion (the caller may start
// its sync meanwhile: TargetFile::start_sync); any other result is that of convert_file.
ConvertResult write_pcm_file(Host& host, Directory& directory, const FileNames& names,
                             WrittenFile* written, const Decoding& decoding = {});

// The second part: waits for the sync (unless the file is `synced` already), checks that the
// source is unchanged, swaps, and prints " OK." or why the file was left alone.
ConvertResult finish_conversion(Host& host, WrittenFile* written);

// Removes a written PCM file that is not to be swapped in (the tool is stopping); the source
// stays as it was, and its outcome line says so.
void abandon_conversion(Host& host, WrittenFile* written);

}  // namespace vorma

#endif  // VORMA_CONVERT_CONVERT_FILE_H_
