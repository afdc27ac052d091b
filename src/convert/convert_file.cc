#include "convert/convert_file.h"

#include <algorithm>
#include <array>
#include <memory>
#include <string_view>

#include "codec/alaw.h"
#include "convert/sample_layout.h"
#include "convert/wave_header.h"

namespace vorma {
namespace {

// Source bytes read and expanded per step. The console shows one dot per kDotBytes of them,
// however large the blocks read.
constexpr size_t kBlockBytes = size_t{64} * 1024;
constexpr uint64_t kDotBytes = 1000;

void report(Host& host, std::string_view before, const std::string& path, std::string_view after) {
  host.print(before);
  host.print(host.shown_name(path));
  host.print(after);
}

// Removes the temporary file of a conversion that did not complete, and says so if it cannot.
void discard(Host& host, const std::string& temporary_path) {
  if (!host.remove_file(temporary_path)) {
    report(host, "Delete of '", temporary_path, "' failed!\a\n");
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
// blocks that end at multiples of kBlockBytes, and the output is gathered in a buffer that
// holds one aligned stretch of the output file, written when full. Unaligned writes make the
// page cache merge partial pages at every block boundary, which costs more than the expansion.
StreamResult stream_samples(Host& host, SourceFile& source, const SampleLayout& layout,
                            TargetFile& target) {
  std::array<uint8_t, kBlockBytes> codes;
  std::array<uint8_t, 2 * kBlockBytes> out;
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
        std::min<uint64_t>(layout.data_bytes - done, kBlockBytes - offset % kBlockBytes));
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
bool swap_into_place(Host& host, const std::string& source_path, const std::string& temporary_path,
                     const std::string& backup) {
  switch (host.link(source_path, backup)) {
    case LinkResult::kLinked:
      if (host.rename_replace(temporary_path, source_path)) return true;
      report(host, "Rename of '", temporary_path, "' failed!\a\n");
      // The original is still under its own name; only the second name goes.
      if (!host.remove_file(backup)) report(host, "Delete of '", backup, "' failed!\a\n");
      return false;
    case LinkResult::kFailed:
      report(host, "Rename of '", source_path, "' failed!\a\n");
      return false;
    case LinkResult::kUnsupported:
      break;
  }
  // Without hard links (exFAT and FAT, the file systems of SD cards), the original moves to
  // the backup name first; between the two renames the source's name is missing, and a process
  // killed there leaves the original under the backup name and the PCM file under the
  // temporary one.
  if (!host.rename_no_replace(source_path, backup)) {
    report(host, "Rename of '", source_path, "' failed!\a\n");
    return false;
  }
  if (host.rename_no_replace(temporary_path, source_path)) return true;
  report(host, "Rename of '", temporary_path, "' failed!\a\n");
  // Put the original back under its name. Should that fail too, it is still whole under the
  // backup name, and the console says so.
  if (!host.rename_no_replace(backup, source_path)) {
    report(host, "Rename of '", backup, "' failed!\a\n");
  }
  return false;
}

}  // namespace

ConvertResult write_pcm_file(Host& host, const FileNames& names, WrittenFile* written) {
  const std::string& source_path = names.source;
  const std::string& temporary_path = names.temporary;
  host.print(host.shown_name(source_path));
  host.print(" -> ");
  host.print(host.shown_name(temporary_path));
  host.print(" : \n");

  std::unique_ptr<SourceFile> source = host.open_source(source_path);
  if (source == nullptr) {
    report(host, "Open '", source_path, "' is failed!\a\n");
    return ConvertResult::kFailed;
  }

  SampleLayout layout;
  switch (find_alaw_samples(*source, &layout)) {
    case LayoutStatus::kAlaw:
      break;
    case LayoutStatus::kNotWave:
      host.print("No wave file.\n");
      return ConvertResult::kFailed;
    case LayoutStatus::kNotAlaw:
      host.print("Wave file is not A-Law format.\n");
      return ConvertResult::kFailed;
    case LayoutStatus::kReadFailed:
      report(host, "Read from '", source_path, "' failed!\a\n");
      return ConvertResult::kFailed;
  }
  if (layout.data_bytes > kMaximumPcmDataBytes / 2) {
    host.print("Wave file is too large.\n");
    return ConvertResult::kFailed;
  }

  if (host.exists(names.backup)) {
    report(host, "Backup '", names.backup, "' already exists!\a\n");
    return ConvertResult::kFailed;
  }

  std::unique_ptr<TargetFile> target = host.create_exclusive(temporary_path);
  if (target == nullptr) {
    report(host, "Open '", temporary_path, "' is failed!\a\n");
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
      target->start_sync();
      *written = WrittenFile{names, source->status(), std::move(target)};
      return ConvertResult::kConverted;
    case StreamResult::kReadFailed:
      report(host, "Read from '", source_path, "' failed!\a\n");
      break;
    case StreamResult::kSourceChanged:
      report(host, "Source '", source_path, "' changed during conversion!\a\n");
      break;
    case StreamResult::kWriteFailed:
      report(host, "Write to '", temporary_path, "' failed!\a\n");
      break;
    case StreamResult::kInterrupted:
      break;
  }
  target.reset();
  discard(host, temporary_path);
  return streamed == StreamResult::kInterrupted ? ConvertResult::kInterrupted
                                                : ConvertResult::kFailed;
}

ConvertResult finish_conversion(Host& host, WrittenFile* written) {
  const FileNames& names = written->names;
  // Only a PCM file on stable storage may take the source's place.
  const bool synced = written->target->sync() && written->target->close();
  written->target.reset();
  if (!synced) {
    report(host, "Write to '", names.temporary, "' failed!\a\n");
    discard(host, names.temporary);
    return ConvertResult::kFailed;
  }
  if (host.pending_signal() != 0) {
    discard(host, names.temporary);
    return ConvertResult::kInterrupted;
  }
  // The source must still be the file that was read, as it was: a recorder still appending to
  // it, or a new file renamed over it, is left alone rather than cut or put under the backup
  // name. Another process could change it in the moment between this look and the swap; no
  // portable call closes that gap, and it is a few system calls wide.
  FileStatus now;
  if (!host.status_of(names.source, &now) || !same_file_unchanged(written->opened, now)) {
    report(host, "Source '", names.source, "' changed during conversion!\a\n");
    discard(host, names.temporary);
    return ConvertResult::kFailed;
  }
  // Interrupting signals only raise a flag, so nothing splits the swap.
  if (!swap_into_place(host, names.source, names.temporary, names.backup)) {
    discard(host, names.temporary);
    return ConvertResult::kFailed;
  }
  host.print(" OK.\n");
  return ConvertResult::kConverted;
}

void abandon_conversion(Host& host, WrittenFile* written) {
  written->target.reset();
  discard(host, written->names.temporary);
}

ConvertResult convert_file(Host& host, const FileNames& names) {
  WrittenFile written;
  const ConvertResult result = write_pcm_file(host, names, &written);
  return result == ConvertResult::kConverted ? finish_conversion(host, &written) : result;
}

}  // namespace vorma
