// SPDX-License-Identifier: Apache-2.0
#include "convert/restore_file.h"

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "codec/alaw.h"
#include "convert/convert_file.h"
#include "convert/report.h"
#include "convert/sample_layout.h"
#include "convert/wave_header.h"

namespace vorma {
namespace {

// The pages in which a power cut may leave a file's blocks unwritten, as zeros.
constexpr uint64_t kPageBytes = 4096;

// Whether `found`, `count` bytes of a file from its offset `at`, is `expected`; or, where
// `zeros` are allowed, whether each page of it is either that or all zeros.
bool matches(const uint8_t* expected, const uint8_t* found, size_t count, uint64_t at, bool zeros) {
  if (std::equal(expected, expected + count, found)) return true;
  if (!zeros) return false;
  for (size_t done = 0; done < count;) {
    const auto piece = static_cast<size_t>(
        std::min<uint64_t>(count - done, kPageBytes - (at + done) % kPageBytes));
    const uint8_t* here = found + done;
    if (!std::equal(expected + done, expected + done + piece, here) &&
        std::any_of(here, here + piece, [](uint8_t byte) { return byte != 0; })) {
      return false;
    }
    done += piece;
  }
  return true;
}

// Whether `pcm` holds the PCM file a conversion by `curve` makes of the samples `layout` finds
// in `original` (its header, then each code expanded), to `extent`. kUnknown where a read fails
// or a signal asks the tool to stop.
Made compare_with_conversion(Host& host, SourceFile& original, const SampleLayout& layout,
                             Curve curve, SourceFile& pcm, Extent extent) {
  const uint64_t whole = kPcmHeaderBytes + 2 * layout.data_bytes;
  const uint64_t size = pcm.size();
  if (size > whole || (size < whole && extent != Extent::kWritten)) return Made::kNo;
  const bool zeros = extent != Extent::kWhole;
  std::array<uint8_t, kPcmHeaderBytes> expected_header;
  encode_pcm_header(layout.pcm, static_cast<uint32_t>(2 * layout.data_bytes), &expected_header);
  std::array<uint8_t, kPcmHeaderBytes> header;
  const auto header_bytes = static_cast<size_t>(std::min<uint64_t>(size, kPcmHeaderBytes));
  if (pcm.read_at(0, header.data(), header_bytes) != static_cast<int64_t>(header_bytes)) {
    return Made::kUnknown;
  }
  if (!matches(expected_header.data(), header.data(), header_bytes, 0, zeros)) return Made::kNo;

  std::vector<uint8_t> codes(kReadBlockBytes);
  std::vector<uint8_t> expected(2 * kReadBlockBytes);
  std::vector<uint8_t> found(2 * kReadBlockBytes);
  // The sample bytes the file holds: all of them, or those a stopped run got to.
  const uint64_t sample_bytes = size - header_bytes;
  for (uint64_t done = 0; 2 * done < sample_bytes;) {
    if (host.pending_signal() != 0) return Made::kUnknown;
    const auto wanted =
        static_cast<size_t>(std::min<uint64_t>(layout.data_bytes - done, kReadBlockBytes));
    const auto present =
        static_cast<size_t>(std::min<uint64_t>(2 * wanted, sample_bytes - 2 * done));
    if (original.read_at(layout.data_offset + done, codes.data(), wanted) !=
            static_cast<int64_t>(wanted) ||
        pcm.read_at(kPcmHeaderBytes + 2 * done, found.data(), present) !=
            static_cast<int64_t>(present)) {
      return Made::kUnknown;
    }
    expand_block(curve, codes.data(), wanted, expected.data());
    if (!matches(expected.data(), found.data(), present, kPcmHeaderBytes + 2 * done, zeros)) {
      return Made::kNo;
    }
    done += wanted;
  }
  return Made::kYes;
}

}  // namespace

Made made_from(Host& host, SourceFile& original, SourceFile& pcm, Extent extent) {
  SampleLayout layout;
  switch (find_samples(original, &layout, [&host] { return host.pending_signal() != 0; })) {
    case LayoutStatus::kFound:
      break;
    case LayoutStatus::kReadFailed:
    case LayoutStatus::kInterrupted:
      return Made::kUnknown;
    case LayoutStatus::kNotWave:
    case LayoutStatus::kNotAlaw:
      return Made::kNo;
  }
  if (layout.data_bytes > kMaximumPcmDataBytes / 2) return Made::kNo;
  // Each curve a conversion may have used, the default first: no two expand any code alike, so
  // a file made by the other differs in its first sample, and the second look costs a block.
  const Curve usual = curve_for(layout.companding, Decoding{});
  const Curve g711 = curve_for(layout.companding, Decoding{/*g711=*/true});
  const Made made = compare_with_conversion(host, original, layout, usual, pcm, extent);
  if (made != Made::kNo || g711 == usual) return made;
  return compare_with_conversion(host, original, layout, g711, pcm, extent);
}

ConvertResult restore_file(Host& host, Directory& directory, const FileNames& names, bool dry_run) {
  report(host, directory, "", names.source, " <- ");
  report(host, directory, "", names.backup, " : \n");
  // A refusal's stdout text ("<before><name><after>"), then its line on standard error.
  const auto refuse = [&](std::string_view before, const std::string& name, std::string_view after,
                          const std::string& what, const std::string& reason = {}) {
    report_failure(host, directory, names.source, before, name, after, what, reason);
    return ConvertResult::kFailed;
  };
  const std::string backup_shown = shown(host, directory, names.backup);
  if (is_own_backup(names)) {
    host.print("Is a backup itself.\n");
    return ConvertResult::kLeftAlone;
  }
  if (!host.exists(directory, names.backup)) {
    report(host, directory, "No backup '", names.backup, "' to restore.\n");
    return ConvertResult::kLeftAlone;
  }
  std::unique_ptr<SourceFile> original = host.open_source(directory, names.backup);
  if (original == nullptr) {
    const std::string reason = host.error_text();
    return refuse("Open '", names.backup, "' is failed!\a\n", "cannot open " + backup_shown,
                  reason);
  }
  std::unique_ptr<SourceFile> pcm = host.open_source(directory, names.source);
  if (pcm == nullptr) {
    const std::string reason = host.error_text();
    return refuse("Open '", names.source, "' is failed!\a\n", "cannot open", reason);
  }
  // A conversion leaves the PCM file with its original's owner, group and modification time: a
  // backup of another owner, or written since, is not the original of this file, whatever its
  // bytes (anyone who can write the folder can make a file whose conversion matches).
  const FileStatus& pcm_status = pcm->status();
  const FileStatus& original_status = original->status();
  if (original_status.owner != pcm_status.owner || original_status.group != pcm_status.group) {
    report(host, directory, "Backup '", names.backup, "' has another owner or group than '");
    return refuse("", names.source, "': left alone.\n",
                  "backup " + backup_shown + " has another owner or group");
  }
  switch (made_from(host, *original, *pcm)) {
    case Made::kYes:
      break;
    case Made::kNo:
      // An undo stopped after the two names were exchanged, before the PCM file's went: the
      // original is back, and only the PCM file under the backup name is left to remove.
      if (made_from(host, *pcm, *original) == Made::kYes) {
        if (dry_run) {
          host.print("Would be restored.\n");
          return ConvertResult::kConverted;
        }
        if (!host.remove_file(directory, names.backup, identity_of(original_status))) {
          const std::string reason = host.error_text();
          return refuse("Delete of '", names.backup, "' failed!\a\n",
                        "cannot remove " + backup_shown, reason);
        }
        host.print(" OK.\n");
        return ConvertResult::kConverted;
      }
      report(host, directory, "'", names.source, "' is not what this tool made of '");
      return refuse("", names.backup, "': left alone.\n",
                    "not what this tool made of " + backup_shown);
    case Made::kUnknown: {
      const std::string reason = host.error_text();
      if (host.pending_signal() != 0) {
        report_interrupted(host);
        return ConvertResult::kInterrupted;
      }
      return refuse("Read from '", names.source, "' failed!\a\n", "cannot read", reason);
    }
  }
  if (original_status.modified_ns > pcm_status.modified_ns) {
    report(host, directory, "Backup '", names.backup, "' is newer than '");
    return refuse("", names.source, "': left alone.\n",
                  "backup " + backup_shown + " is newer than the file");
  }
  // What the system would refuse of the rename, refused now (a dry run foretells it too).
  switch (host.refusal(directory, names.source, pcm_status)) {
    case Host::Refusal::kNone:
    case Host::Refusal::kNoLink:  // no link is made
      break;
    case Host::Refusal::kNoCreate:
      return refuse("Rename of '", names.backup, "' failed!\a\n",
                    "cannot rename " + backup_shown + " in this folder", host.error_text());
    case Host::Refusal::kNoReplace:
      return refuse("Replace of '", names.source, "' not permitted!\a\n",
                    "the folder is sticky, and this user owns neither it nor the file");
  }
  if (dry_run) {
    host.print("Would be restored.\n");
    return ConvertResult::kConverted;
  }
  // Both must still be the files compared: a file written to meanwhile, or put in the place
  // of either, is left alone. The gap between this look and the rename is a few system calls.
  // Neither stays open, which on Windows would keep the rename from replacing the PCM file.
  const FileStatus pcm_then = pcm->status();
  const FileStatus original_then = original->status();
  pcm.reset();
  original.reset();
  FileStatus pcm_now;
  FileStatus original_now;
  if (!host.status_of(directory, names.source, &pcm_now) ||
      !same_file_unchanged(pcm_then, pcm_now) ||
      !host.status_of(directory, names.backup, &original_now) ||
      !same_file_unchanged(original_then, original_now)) {
    return refuse("Source '", names.source, "' changed during undo!\a\n", "changed during undo");
  }
  if (host.pending_signal() != 0) {
    report_interrupted(host);
    return ConvertResult::kInterrupted;
  }
  // The rename happens only if both names still hold the files compared, even should another
  // run or user change either while it is under way.
  switch (host.rename_replace(directory, names.backup, identity_of(original_then), names.source,
                              identity_of(pcm_then))) {
    case Host::Replaced::kYes:
      break;
    case Host::Replaced::kChanged:
      return refuse("Source '", names.source, "' changed during undo!\a\n", "changed during undo");
    case Host::Replaced::kFailed: {
      const std::string reason = host.error_text();
      return refuse("Rename of '", names.backup, "' failed!\a\n",
                    "cannot rename " + backup_shown + " to " + shown(host, directory, names.source),
                    reason);
    }
  }
  host.print(" OK.\n");
  return ConvertResult::kConverted;
}

}  // namespace vorma
