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

// A failure of the file `names` describes (report_failure).
void fail(Host& host, const Directory& directory, const FileNames& names, std::string_view before,
          const std::string& name, std::string_view after, std::string_view what,
          std::string_view reason = {}) {
  report_failure(host, directory, names.source, before, name, after, what, reason);
}

// What a run knows of its PCM file once it let go of it: whether it has its name, and which
// file that name must hold for the run to remove it.
struct Written {
  bool named = false;
  FileIdentity identity;
};

Written written_of(TargetFile& target) { return Written{target.named(), target.identity()}; }

// Removes the temporary file of a conversion that did not complete, if it has its name still,
// and says so if it cannot.
void discard(Host& host, Directory& directory, const FileNames& names, const Written& written) {
  if (written.named && !host.remove_file(directory, names.temporary, written.identity)) {
    const std::string reason = host.error_text();
    fail(host, directory, names, "Delete of '", names.temporary, "' failed!\a\n",
         "cannot remove " + shown(host, directory, names.temporary), reason);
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
enum class StreamResult {
  kComplete,
  kReadFailed,
  kSourceChanged,
  kWriteFailed,
  kNoSpace,  // written, but into the space the file system keeps for root
  kInterrupted
};

// Writes the PCM header and the expanded samples of `layout` to `target`.
//
// Reads and writes are aligned to the block sizes in their files: the source is read in
// blocks that end at multiples of kReadBlockBytes, and the output is gathered in a buffer that
// holds one aligned stretch of the output file, written when full. Unaligned writes make the
// page cache merge partial pages at every block boundary, which costs more than the expansion.
StreamResult stream_samples(Host& host, SourceFile& source, const SampleLayout& layout, Curve curve,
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
      expand_block(curve, codes.data() + expanded, n, out.data() + filled);
      expanded += n;
      filled += 2 * n;
      if (filled == out.size()) {
        if (!target.append(out.data(), filled)) return StreamResult::kWriteFailed;
        filled = 0;
      }
    }
    done += wanted;
    show_progress(host, done, &dots);
    host.converting(done);
  }
  if (filled > 0 && !target.append(out.data(), filled)) return StreamResult::kWriteFailed;
  return StreamResult::kComplete;
}

// The swap: the PCM file gets its temporary name, the original takes the backup name, the PCM
// file the source's name.
//
// Where the file system has hard links, the source's name never goes missing: the original
// gets the backup name as a second name (which fails if that name exists), then the PCM file
// replaces the source's name in one atomic rename, which happens only if each name still holds
// the file this run wrote or read. Wherever the process stops, the original is whole under its
// own name, or under the backup name with the complete PCM file under its own. Returns false,
// with what was done undone and the failure on the console, if a step failed.
bool swap_into_place(Host& host, Directory& directory, const FileNames& names,
                     const FileStatus& opened, TargetFile& target) {
  const std::string& source = names.source;
  const std::string& temporary = names.temporary;
  const std::string& backup = names.backup;
  const auto cannot = [&host, &directory](const char* verb, const std::string& from,
                                          const std::string& to) {
    return std::string("cannot ") + verb + " " + shown(host, directory, from) + " to " +
           shown(host, directory, to);
  };
  if (!target.publish()) {
    fail(host, directory, names, "Open '", temporary, "' is failed!\a\n",
         "cannot create " + shown(host, directory, temporary), host.error_text());
    return false;
  }
  const FileIdentity original = identity_of(opened);
  switch (host.link(directory, source, backup)) {
    case LinkResult::kLinked: {
      switch (host.rename_replace(directory, temporary, target.identity(), source, original)) {
        case Host::Replaced::kYes:
          return true;
        case Host::Replaced::kChanged:
          fail(host, directory, names, "Source '", source, "' changed during conversion!\a\n",
               "changed during conversion");
          break;
        case Host::Replaced::kFailed:
          fail(host, directory, names, "Rename of '", temporary, "' failed!\a\n",
               cannot("rename", temporary, source), host.error_text());
          break;
      }
      // Only the second name goes, and only while the original still has its own: should
      // someone have moved it away meanwhile, the backup name is the one it has left.
      FileStatus now;
      if (host.status_of(directory, source, &now) && identity_of(now) == original &&
          !host.remove_file(directory, backup, original)) {
        fail(host, directory, names, "Delete of '", backup, "' failed!\a\n",
             "cannot remove " + shown(host, directory, backup), host.error_text());
      }
      return false;
    }
    case LinkResult::kNotPermitted:
      // The file system has links but refuses this one (another user's file under the kernel's
      // protected_hardlinks): two renames would leave the name missing for a moment where the
      // promise is that it never is, so the file is left alone.
      fail(host, directory, names, "Link of '", source, "' not permitted!\a\n",
           cannot("link", source, backup), host.error_text());
      return false;
    case LinkResult::kFailed:
      fail(host, directory, names, "Rename of '", source, "' failed!\a\n",
           cannot("link", source, backup), host.error_text());
      return false;
    case LinkResult::kUnsupported:
      break;
  }
  // Without hard links (exFAT and FAT, the file systems of SD cards), the original moves to
  // the backup name first; between the two renames the source's name is missing, and a process
  // killed there leaves the original under the backup name and the PCM file under the
  // temporary one.
  if (!host.rename_no_replace(directory, source, backup)) {
    fail(host, directory, names, "Rename of '", source, "' failed!\a\n",
         cannot("rename", source, backup), host.error_text());
    return false;
  }
  if (host.rename_no_replace(directory, temporary, source)) return true;
  fail(host, directory, names, "Rename of '", temporary, "' failed!\a\n",
       cannot("rename", temporary, source), host.error_text());
  // Put the original back under its name. Should that fail too, it is still whole under the
  // backup name, and the console says so.
  if (!host.rename_no_replace(directory, backup, source)) {
    fail(host, directory, names, "Rename of '", backup, "' failed!\a\n",
         cannot("rename", backup, source), host.error_text());
  }
  return false;
}

// What a conversion checks before it creates anything: prints the file's line, opens the
// source, finds its samples and makes sure the backup name is free. kConverted if the file may
// be converted, with `*source` and `*layout` filled in; otherwise the console says why not
// (kFailed), or a signal asked the tool to stop (kInterrupted).
ConvertResult check_source(Host& host, Directory& directory, const FileNames& names,
                           const Decoding& decoding, std::unique_ptr<SourceFile>* source,
                           SampleLayout* layout) {
  report(host, directory, "", names.source, " -> ");
  report(host, directory, "", names.temporary, " : \n");

  *source = host.open_source(directory, names.source);
  if (*source == nullptr) {
    fail(host, directory, names, "Open '", names.source, "' is failed!\a\n", "cannot open",
         host.error_text());
    return ConvertResult::kFailed;
  }
  switch (find_samples(**source, layout, [&host] { return host.pending_signal() != 0; })) {
    case LayoutStatus::kFound:
      if (layout->companding == Companding::kMuLaw && !decoding.mu_law) {
        host.print("Wave file is not A-Law format.\n");
        return ConvertResult::kLeftAlone;
      }
      break;
    case LayoutStatus::kNotWave:
      host.print("No wave file.\n");
      return ConvertResult::kLeftAlone;
    case LayoutStatus::kNotAlaw:
      host.print("Wave file is not A-Law format.\n");
      return ConvertResult::kLeftAlone;
    case LayoutStatus::kReadFailed: {
      const std::string reason = host.error_text();
      fail(host, directory, names, "Read from '", names.source, "' failed!\a\n", "cannot read",
           reason);
      return ConvertResult::kFailed;
    }
    case LayoutStatus::kInterrupted:
      report_interrupted(host);
      return ConvertResult::kInterrupted;
  }
  const uint64_t pcm_bytes = kPcmHeaderBytes + 2 * layout->data_bytes;
  if (layout->data_bytes > kMaximumPcmDataBytes / 2) {
    host.print("Wave file is too large.\n");
    report_error(host, directory, names.source,
                 "its PCM file would pass the 4 GiB a RIFF file can describe");
    return ConvertResult::kFailed;
  }
  if (host.exists(directory, names.backup)) {
    fail(host, directory, names, "Backup '", names.backup, "' already exists!\a\n",
         "backup " + shown(host, directory, names.backup) + " already exists");
    return ConvertResult::kFailed;
  }
  // What the system would refuse later is refused now, before anything is written.
  switch (host.refusal(directory, names.source, (*source)->status())) {
    case Host::Refusal::kNone:
      break;
    case Host::Refusal::kNoCreate:
      fail(host, directory, names, "Open '", names.temporary, "' is failed!\a\n",
           "cannot create " + shown(host, directory, names.temporary), host.error_text());
      return ConvertResult::kFailed;
    case Host::Refusal::kNoLink:
      fail(host, directory, names, "Link of '", names.source, "' not permitted!\a\n",
           "the system refuses this user a link to another user's file");
      return ConvertResult::kFailed;
    case Host::Refusal::kNoReplace:
      fail(host, directory, names, "Replace of '", names.source, "' not permitted!\a\n",
           "the folder is sticky, and this user owns neither it nor the file");
      return ConvertResult::kFailed;
  }
  // Another user's PCM file goes only into the space that user could fill: the blocks a file
  // system keeps for root stay for root (a sparse source of a few kilobytes on disk expands to
  // its full size). A file that cannot fit is not begun.
  const uint64_t space = host.space_for(directory, (*source)->status().owner);
  if (pcm_bytes > space) {
    fail(host, directory, names, "Not enough free space for '", names.temporary, "'!\a\n",
         "cannot write " + shown(host, directory, names.temporary),
         "No space left on device (" + std::to_string(pcm_bytes) + " bytes needed, " +
             std::to_string(space) + " available)");
    return ConvertResult::kFailed;
  }
  return ConvertResult::kConverted;
}

}  // namespace

ConvertResult write_pcm_file(Host& host, Directory& directory, const FileNames& names,
                             WrittenFile* written, const Decoding& decoding) {
  const std::string& source_name = names.source;
  const std::string& temporary = names.temporary;
  std::unique_ptr<SourceFile> source;
  SampleLayout layout;
  const ConvertResult checked = check_source(host, directory, names, decoding, &source, &layout);
  if (checked != ConvertResult::kConverted) return checked;

  // A file that gets its name only once complete could find it taken then: the name is looked
  // at first, as a file created under it would fail at once.
  const bool taken = host.creates_unnamed(directory) && host.exists(directory, temporary);
  std::unique_ptr<TargetFile> target =
      taken ? nullptr : host.create_exclusive(directory, temporary);
  if (target == nullptr) {
    fail(host, directory, names, "Open '", temporary, "' is failed!\a\n",
         "cannot create " + shown(host, directory, temporary),
         taken ? "File exists" : host.error_text());
    return ConvertResult::kFailed;
  }
  StreamResult streamed =
      stream_samples(host, *source, layout, curve_for(layout.companding, decoding), *target);
  // The space was checked before the file was begun; root's run could still have written
  // another user's file into the blocks kept for root, had the disk filled meanwhile.
  const uint32_t owner = source->status().owner;
  if (streamed == StreamResult::kComplete && owner != 0 && host.user() == 0 &&
      host.space_for(directory, owner) == 0) {
    streamed = StreamResult::kNoSpace;
  }
  // The complete PCM file gets the source's owner, rights and times before it is synced.
  if (streamed == StreamResult::kComplete &&
      !target->keep_attributes(source->status(), source->extended_attributes())) {
    streamed = StreamResult::kWriteFailed;
  }
  const std::string reason = streamed == StreamResult::kComplete ? "" : host.error_text();
  switch (streamed) {
    case StreamResult::kComplete:
      *written = WrittenFile{&directory, names, source->status(), std::move(target)};
      return ConvertResult::kConverted;
    case StreamResult::kReadFailed:
      fail(host, directory, names, "Read from '", source_name, "' failed!\a\n", "cannot read",
           reason);
      break;
    case StreamResult::kSourceChanged:
      fail(host, directory, names, "Source '", source_name, "' changed during conversion!\a\n",
           "changed during conversion (cut short)");
      break;
    case StreamResult::kWriteFailed:
      fail(host, directory, names, "Write to '", temporary, "' failed!\a\n",
           "cannot write " + shown(host, directory, temporary), reason);
      break;
    case StreamResult::kNoSpace:
      fail(host, directory, names, "Not enough free space for '", temporary, "'!\a\n",
           "cannot write " + shown(host, directory, temporary),
           "No space left on device (it took space the file system keeps for root)");
      break;
    case StreamResult::kInterrupted:
      break;
  }
  const Written held = written_of(*target);
  target.reset();
  discard(host, directory, names, held);
  if (streamed != StreamResult::kInterrupted) return ConvertResult::kFailed;
  report_interrupted(host);
  return ConvertResult::kInterrupted;
}

ConvertResult finish_conversion(Host& host, WrittenFile* written) {
  Directory& directory = *written->directory;
  const FileNames& names = written->names;
  // Only a PCM file on stable storage may take the source's place.
  const bool synced = (written->synced || written->target->sync()) && written->target->close();
  const std::string reason = synced ? "" : host.error_text();
  // Closed, the file is still held as this run's until the swap is done (Host::claim).
  std::unique_ptr<TargetFile> held = std::move(written->target);
  const Written ours = written_of(*held);
  if (!synced) {
    held.reset();  // not closed: on Windows an open file cannot be removed
    fail(host, directory, names, "Write to '", names.temporary, "' failed!\a\n",
         "cannot sync " + shown(host, directory, names.temporary), reason);
    discard(host, directory, names, ours);
    return ConvertResult::kFailed;
  }
  if (host.pending_signal() != 0) {
    discard(host, directory, names, ours);
    report_interrupted(host);
    return ConvertResult::kInterrupted;
  }
  // The source must still be the file that was read, as it was: a recorder still appending to
  // it, a new file renamed over it, or its rights changed, is left alone rather than cut, put
  // under the backup name or given the old rights. Another process could change it in the
  // moment between this look and the swap; no portable call closes that gap, and it is a few
  // system calls wide.
  FileStatus now;
  if (!host.status_of(directory, names.source, &now) ||
      !same_file_unchanged(written->opened, now)) {
    fail(host, directory, names, "Source '", names.source, "' changed during conversion!\a\n",
         "changed during conversion");
    discard(host, directory, names, ours);
    return ConvertResult::kFailed;
  }
  // Interrupting signals only raise a flag, so nothing splits the swap.
  if (!swap_into_place(host, directory, names, written->opened, *held)) {
    discard(host, directory, names, written_of(*held));
    return ConvertResult::kFailed;
  }
  host.print(" OK.\n");
  return ConvertResult::kConverted;
}

void abandon_conversion(Host& host, WrittenFile* written) {
  const Written held = written_of(*written->target);
  written->target.reset();
  discard(host, *written->directory, written->names, held);
  report_interrupted(host);
}

ConvertResult preview_conversion(Host& host, Directory& directory, const FileNames& names,
                                 const Decoding& decoding) {
  std::unique_ptr<SourceFile> source;
  SampleLayout layout;
  const ConvertResult checked = check_source(host, directory, names, decoding, &source, &layout);
  if (checked != ConvertResult::kConverted) return checked;
  // The temporary file could not be created: the name is taken.
  if (host.exists(directory, names.temporary)) {
    fail(host, directory, names, "Open '", names.temporary, "' is failed!\a\n",
         "cannot create " + shown(host, directory, names.temporary), "File exists");
    return ConvertResult::kFailed;
  }
  host.print("Would be converted.\n");
  return ConvertResult::kConverted;
}

ConvertResult convert_file(Host& host, Directory& directory, const FileNames& names,
                           const Decoding& decoding) {
  WrittenFile written;
  const ConvertResult result = write_pcm_file(host, directory, names, &written, decoding);
  return result == ConvertResult::kConverted ? finish_conversion(host, &written) : result;
}

}  // namespace vorma
