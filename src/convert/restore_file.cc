// SPDX-License-Identifier: Apache-2.0
#include "convert/restore_file.h"

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "codec/alaw.h"
#include "convert/report.h"
#include "convert/sample_layout.h"
#include "convert/wave_header.h"

namespace vorma {
namespace {

// Whether `pcm` holds exactly the PCM file a conversion makes of the samples `layout` finds in
// `original`: its header, then each code expanded. kUnknown where a read fails or a signal
// asks the tool to stop.
Made compare_with_conversion(Host& host, SourceFile& original, const SampleLayout& layout,
                             SourceFile& pcm) {
  if (pcm.size() != kPcmHeaderBytes + 2 * layout.data_bytes) return Made::kNo;
  std::array<uint8_t, kPcmHeaderBytes> expected_header;
  encode_pcm_header(layout.pcm, static_cast<uint32_t>(2 * layout.data_bytes), &expected_header);
  std::array<uint8_t, kPcmHeaderBytes> header;
  if (pcm.read_at(0, header.data(), header.size()) != static_cast<int64_t>(header.size())) {
    return Made::kUnknown;
  }
  if (header != expected_header) return Made::kNo;

  std::vector<uint8_t> codes(kReadBlockBytes);
  std::vector<uint8_t> expected(2 * kReadBlockBytes);
  std::vector<uint8_t> found(2 * kReadBlockBytes);
  for (uint64_t done = 0; done < layout.data_bytes;) {
    if (host.pending_signal() != 0) return Made::kUnknown;
    const auto wanted =
        static_cast<size_t>(std::min<uint64_t>(layout.data_bytes - done, kReadBlockBytes));
    if (original.read_at(layout.data_offset + done, codes.data(), wanted) !=
            static_cast<int64_t>(wanted) ||
        pcm.read_at(kPcmHeaderBytes + 2 * done, found.data(), 2 * wanted) !=
            static_cast<int64_t>(2 * wanted)) {
      return Made::kUnknown;
    }
    alaw_expand_block(codes.data(), wanted, expected.data());
    if (!std::equal(expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(2 * wanted),
                    found.begin())) {
      return Made::kNo;
    }
    done += wanted;
  }
  return Made::kYes;
}

}  // namespace

Made made_from(Host& host, SourceFile& original, SourceFile& pcm) {
  SampleLayout layout;
  switch (find_alaw_samples(original, &layout, [&host] { return host.pending_signal() != 0; })) {
    case LayoutStatus::kAlaw:
      break;
    case LayoutStatus::kReadFailed:
    case LayoutStatus::kInterrupted:
      return Made::kUnknown;
    case LayoutStatus::kNotWave:
    case LayoutStatus::kNotAlaw:
      return Made::kNo;
  }
  if (layout.data_bytes > kMaximumPcmDataBytes / 2) return Made::kNo;
  return compare_with_conversion(host, original, layout, pcm);
}

ConvertResult restore_file(Host& host, Directory& directory, const FileNames& names, bool dry_run) {
  report(host, directory, "", names.source, " <- ");
  report(host, directory, "", names.backup, " : \n");
  if (names.backup == names.source) {
    host.print("Is a backup itself.\n");
    return ConvertResult::kFailed;
  }
  if (!host.exists(directory, names.backup)) {
    report(host, directory, "No backup '", names.backup, "' to restore.\n");
    return ConvertResult::kFailed;
  }
  std::unique_ptr<SourceFile> original = host.open_source(directory, names.backup);
  if (original == nullptr) {
    report(host, directory, "Open '", names.backup, "' is failed!\a\n");
    return ConvertResult::kFailed;
  }
  std::unique_ptr<SourceFile> pcm = host.open_source(directory, names.source);
  if (pcm == nullptr) {
    report(host, directory, "Open '", names.source, "' is failed!\a\n");
    return ConvertResult::kFailed;
  }
  // A conversion leaves the PCM file with its original's owner, group and modification time: a
  // backup of another owner, or written since, is not the original of this file, whatever its
  // bytes (anyone who can write the folder can make a file whose conversion matches).
  const FileStatus& pcm_status = pcm->status();
  const FileStatus& original_status = original->status();
  if (original_status.owner != pcm_status.owner || original_status.group != pcm_status.group) {
    report(host, directory, "Backup '", names.backup, "' has another owner or group than '");
    report(host, directory, "", names.source, "': left alone.\n");
    return ConvertResult::kFailed;
  }
  switch (made_from(host, *original, *pcm)) {
    case Made::kYes:
      break;
    case Made::kNo:
      report(host, directory, "'", names.source, "' is not what this tool made of '");
      report(host, directory, "", names.backup, "': left alone.\n");
      return ConvertResult::kFailed;
    case Made::kUnknown:
      if (host.pending_signal() != 0) return ConvertResult::kInterrupted;
      report(host, directory, "Read from '", names.source, "' failed!\a\n");
      return ConvertResult::kFailed;
  }
  if (original_status.modified_ns > pcm_status.modified_ns) {
    report(host, directory, "Backup '", names.backup, "' is newer than '");
    report(host, directory, "", names.source, "': left alone.\n");
    return ConvertResult::kFailed;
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
    report(host, directory, "Source '", names.source, "' changed during undo!\a\n");
    return ConvertResult::kFailed;
  }
  if (host.pending_signal() != 0) return ConvertResult::kInterrupted;
  if (!host.rename_replace(directory, names.backup, names.source)) {
    report(host, directory, "Rename of '", names.backup, "' failed!\a\n");
    return ConvertResult::kFailed;
  }
  host.print(" OK.\n");
  return ConvertResult::kConverted;
}

}  // namespace vorma
