// SPDX-License-Identifier: Apache-2.0
#include "convert/convert_file.h"

#include <algorithm>
#include <array>
#include <memory>
#include <string_view>

#include "codec/alaw.h"
#include "convert/report.h"
#include "convert/sample_layout.h"
#include "convert/wave_header.h"

namespace vorma {
namespace {

// The console shows one dot per kDotBytes source sample bytes, however large the blocks read
// (kReadBlockBytes).
constexpr uint64_t kDotBytes = 1000;

// Removes the temporary file of a conversion that did not complete, and says so if it cannot.
void discard(Host& host, Directory& directory, const std::string& temporary) {
  if (!host.remove_file(directory, temporary)) {
    report(host, directory, "Delete of '", temporary, "' failed!\a\n");
  }
}

// Prints the dots due for `done` source bytes, given that `*shown` have been printed already.
void show_progress(Host& host, uint64_t done, uint64_t* shown) {
  static constexpr std::string_view kDots =
      "................................................................";
  const uint64_t due = (done + kDotBytes - 1) / kDotBytes;
  if (due == *shown) return;
  while (*shown < due) {
    const auto count = static_cast<size_t>(std::min<uint64_t>(due - *shown, kDots.size()));
    host.print(kDots.substr(0, count));
    *shown += count;
  }
  host.flush_console();
}

// Outcome of writing the temporary file.
enum class StreamResult { kComplete, kReadFailed, kSourceChanged, kWriteFailed, kInterrupted };

// Writes the PCM header and the expanded samples of `layout` to `target`.
//
// Reads and writes are aligned to the block sizes in their files: the source is read in
// blocks that end at multiples of kReadBlockBytes, and the output is gathered in a buffer that
// holds one aligned stretch of the output file, written when full. Unaligned writes make the
// page cache merge partial pages at every block boundary, which costs more than the expansion.
StreamResult stream_samples(Host& host, SourceFile& source, const SampleLayout& layout,
                            TargetFile& target) {
  std::array<uint8_t, kReadBlockBytes> codes;
  std::array<uint8_t, 2 * kReadBlockBytes> out;
  std::array<uint8_t, kPcmHeaderBytes> header;

  target.reserve(kPcmHeaderBytes + 2 * layout.data_bytes);
  encode_pcm_header(layout.pcm, static_cast<uint32_t>(2 * layout.data_bytes), &header);
  std::copy(header.begin(), header.end(), out.begin());
  size_t filled = kPcmHeaderBytes;  // always even: samples are two bytes, and so is the header

  uint64_t done = 0;
  uint64_t dots = 0;
  while (done < layout.data_bytes) {
    if (host.pending_signal() != 0) return StreamResult::kInterrupted;
    const uint64_t offset = layout.data_offset + done;
    const auto wanted = static_cast<size_t>(
        std::min<uint64_t>(layout.data_bytes - done, kReadBlockBytes - offset % kReadBlockBytes));
    const int64_t got = source.read_at(offset, codes.data(), wanted);
    if (got < 0) return StreamResult::kReadFailed;
    // The file ended before the size it had when opened: something cut it meanwhile.
    if (static_cast<size_t>(got) < wanted) return StreamResult::kSourceChanged;
    for (size_t expanded = 0; expanded < wanted;) {
      const size_t n = std::min(wanted - expanded, (out.size() - filled) / 2);
      alaw_expand_block(codes.data() + expanded, n, out.data() + filled);
      expanded += n;
      filled += 2 * n;
      if (filled == out.size()) {
        if (!target.append(out.data(), filled)) return StreamResult::kWriteFailed;
        filled = 0;
      }
    }
    done += wanted;
    show_progress(host, done, &dots);
  }
  if (filled > 0 && !target.append(out.data(), filled)) return StreamResult::kWriteFailed;
  return StreamResult::kComplete;
}

// The swap: the original takes the backup name, the PCM file the source's name.
//
// Where the file system has hard links, the source's name never goes missing: the original
// gets the backup name as a second name (which fails if that name exists), then the PCM file
// replaces the source's name in one atomic rename. Wherever the process stops, the original is
// whole under its own name, or under the backup name with the complete PCM file under its own.
// Returns false, with what was done undone and the failure on the console, if a step failed.
bool swap_into_place(Host& host, Directory& directory, const FileNames& names) {
  const std::string& source = names.source;
  const std::string& temporary = names.temporary;
  const std::string& backup = names.backup;
  switch (host.link(directory, source, backup)) {
    case LinkResult::kLinked:
      if (host.rename_replace(directory, temporary, source)) return true;
      report(host, directory, "Rename of '", temporary, "' failed!\a\n");
      // The original is still under its own name; only the second name goes.
      if (!host.remove_file(directory, backup)) {
        report(host, directory, "Delete of '", backup, "' failed!\a\n");
      }
      return false;
    case LinkResult::kNotPermitted:
      // The file system has links but refuses this one (another user's file under the kernel's
      // protected_hardlinks): two renames would leave the name missing for a moment where the
      // promise is that it never is, so the file is left alone.
      report(host, directory, "Link of '", source, "' not permitted!\a\n");
      return false;
    case LinkResult::kFailed:
      report(host, directory, "Rename of '", source, "' failed!\a\n");
      return false;
    case LinkResult::kUnsupported:
      break;
  }
  // Without hard links (exFAT and FAT, the file systems of SD cards), the original moves to
  // the backup name first; between the two renames the source's name is missing, and a process
  // killed there leaves the original under the backup name and the PCM file under the
  // temporary one.
  if (!host.rename_no_replace(directory, source, backup)) {
    report(host, directory, "Rename of '", source, "' failed!\a\n");
    return false;
  }
  if (host.rename_no_replace(directory, temporary, source)) return true;
  report(host, directory, "Rename of '", temporary, "' failed!\a\n");
  // Put the original back under its name. Should that fail too, it is still whole under the
  // backup name, and the console says so.
  if (!host.rename_no_replace(directory, backup, source)) {
    report(host, directory, "Rename of '", backup, "' failed!\a\n");
  }
  return false;
}

// What a conversion checks before it creates anything: prints the file's line, opens the
// source, finds its samples and makes sure the backup name is free. kConverted if the file may
// be converted, with `*source` and `*layout` filled in; otherwise the console says why not
// (kFailed), or a signal asked the tool to stop (kInterrupted).
ConvertResult check_source(Host& host, Directory& directory, const FileNames& names,
                           std::unique_ptr<SourceFile>* source, SampleLayout* layout) {
  report(host, directory, "", names.source, " -> ");
  report(host, directory, "", names.temporary, " : \n");

  *source = host.open_source(directory, names.source);
  if (*source == nullptr) {
    report(host, directory, "Open '", names.source, "' is failed!\a\n");
    return ConvertResult::kFailed;
  }
  switch (find_alaw_samples(**source, layout, [&host] { return host.pending_signal() != 0; })) {
    case LayoutStatus::kAlaw:
      break;
    case LayoutStatus::kNotWave:
      host.print("No wave file.\n");
      return ConvertResult::kFailed;
    case LayoutStatus::kNotAlaw:
      host.print("Wave file is not A-Law format.\n");
      return ConvertResult::kFailed;
    case LayoutStatus::kReadFailed:
      report(host, directory, "Read from '", names.source, "' failed!\a\n");
      return ConvertResult::kFailed;
    case LayoutStatus::kInterrupted:
      return ConvertResult::kInterrupted;
  }
  if (layout->data_bytes > kMaximumPcmDataBytes / 2) {
    host.print("Wave file is too large.\n");
    return ConvertResult::kFailed;
  }
  if (host.exists(directory, names.backup)) {
    report(host, directory, "Backup '", names.backup, "' already exists!\a\n");
    return ConvertResult::kFailed;
  }
  // A root run writes another user's PCM file only into the space that user could fill: the
  // blocks a file system keeps for root stay for root (a sparse source of a few kilobytes on
  // disk expands to its full size).
  if ((*source)->status().owner != 0 &&
      kPcmHeaderBytes + 2 * layout->data_bytes > host.space_for_users(directory)) {
    report(host, directory, "Not enough free space for '", names.temporary, "'!\a\n");
    return ConvertResult::kFailed;
  }
  return ConvertResult::kConverted;
}

}  // namespace

ConvertResult write_pcm_file(Host& host, Directory& directory, const FileNames& names,
                             WrittenFile* written) {
  const std::string& source_name = names.source;
  const std::string& temporary = names.temporary;
  std::unique_ptr<SourceFile> source;
  SampleLayout layout;
  const ConvertResult checked = check_source(host, directory, names, &source, &layout);
  if (checked != ConvertResult::kConverted) return checked;

  std::unique_ptr<TargetFile> target = host.create_exclusive(directory, temporary);
  if (target == nullptr) {
    report(host, directory, "Open '", temporary, "' is failed!\a\n");
    return ConvertResult::kFailed;
  }
  StreamResult streamed = stream_samples(host, *source, layout, *target);
  // The complete PCM file gets the source's owner, rights and times before it is synced.
  if (streamed == StreamResult::kComplete &&
      !target->keep_attributes(source->status(), source->extended_attributes())) {
    streamed = StreamResult::kWriteFailed;
  }
  switch (streamed) {
    case StreamResult::kComplete:
      *written = WrittenFile{&directory, names, source->status(), std::move(target)};
      return ConvertResult::kConverted;
    case StreamResult::kReadFailed:
      report(host, directory, "Read from '", source_name, "' failed!\a\n");
      break;
    case StreamResult::kSourceChanged:
      report(host, directory, "Source '", source_name, "' changed during conversion!\a\n");
      break;
    case StreamResult::kWriteFailed:
      report(host, directory, "Write to '", temporary, "' failed!\a\n");
      break;
    case StreamResult::kInterrupted:
      break;
  }
  target.reset();
  discard(host, directory, temporary);
  return streamed == StreamResult::kInterrupted ? ConvertResult::kInterrupted
                                                : ConvertResult::kFailed;
}

ConvertResult finish_conversion(Host& host, WrittenFile* written) {
  Directory& directory = *written->directory;
  const FileNames& names = written->names;
  // Only a PCM file on stable storage may take the source's place.
  const bool synced = (written->synced || written->target->sync()) && written->target->close();
  written->target.reset();
  if (!synced) {
    report(host, directory, "Write to '", names.temporary, "' failed!\a\n");
    discard(host, directory, names.temporary);
    return ConvertResult::kFailed;
  }
  if (host.pending_signal() != 0) {
    discard(host, directory, names.temporary);
    return ConvertResult::kInterrupted;
  }
  // The source must still be the file that was read, as it was: a recorder still appending to
  // it, or a new file renamed over it, is left alone rather than cut or put under the backup
  // name. Another process could change it in the moment between this look and the swap; no
  // portable call closes that gap, and it is a few system calls wide.
  FileStatus now;
  if (!host.status_of(directory, names.source, &now) ||
      !same_file_unchanged(written->opened, now)) {
    report(host, directory, "Source '", names.source, "' changed during conversion!\a\n");
    discard(host, directory, names.temporary);
    return ConvertResult::kFailed;
  }
  // Interrupting signals only raise a flag, so nothing splits the swap.
  if (!swap_into_place(host, directory, names)) {
    discard(host, directory, names.temporary);
    return ConvertResult::kFailed;
  }
  host.print(" OK.\n");
  return ConvertResult::kConverted;
}

void abandon_conversion(Host& host, WrittenFile* written) {
  written->target.reset();
  discard(host, *written->directory, written->names.temporary);
}

ConvertResult preview_conversion(Host& host, Directory& directory, const FileNames& names) {
  std::unique_ptr<SourceFile> source;
  SampleLayout layout;
  const ConvertResult checked = check_source(host, directory, names, &source, &layout);
  if (checked != ConvertResult::kConverted) return checked;
  // The temporary file could not be created: the name is taken.
  if (host.exists(directory, names.temporary)) {
    report(host, directory, "Open '", names.temporary, "' is failed!\a\n");
    return ConvertResult::kFailed;
  }
  host.print("Would be converted.\n");
  return ConvertResult::kConverted;
}

ConvertResult convert_file(Host& host, Directory& directory, const FileNames& names) {
  WrittenFile written;
  const ConvertResult result = write_pcm_file(host, directory, names, &written);
  return result == ConvertResult::kConverted ? finish_conversion(host, &written) : result;
}

}  // namespace vorma
