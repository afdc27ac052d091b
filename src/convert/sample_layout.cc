// SPDX-License-Identifier: Apache-2.0
#include "convert/sample_layout.h"

#include <algorithm>
#include <array>
#include <optional>

namespace vorma {
namespace {

// Reads exactly `count` bytes at `offset`. Returns nothing if all were read, else the status
// of a file whose read failed, or that ended too soon (`if_short`).
std::optional<LayoutStatus> read_exactly(SourceFile& file, uint64_t offset, uint8_t* buffer,
                                         size_t count, LayoutStatus if_short) {
  const int64_t got = file.read_at(offset, buffer, count);
  if (got < 0) return LayoutStatus::kReadFailed;
  if (static_cast<size_t>(got) != count) return if_short;
  return std::nullopt;
}

// The format the block's tag names: for the extensible tag, the sub-format's (0 if the block is
// too short to hold one, or the GUID is not a registered sub-format).
uint16_t real_format_tag(const WaveFormat& format, const uint8_t* block, size_t block_bytes) {
  if (format.format_tag != kFormatTagExtensible) return format.format_tag;
  if (block_bytes < kExtensibleFormatBytes) return 0;
  const uint8_t* guid = block + kSubFormatOffset;
  if (!std::equal(kSubFormatGuidTail.begin(), kSubFormatGuidTail.end(), guid + 2)) return 0;
  return static_cast<uint16_t>(guid[0] | (guid[1] << 8));
}

// True if `format` is 8-bit A-law or mu-law that a PCM header can describe; then `pcm` is that
// header's, and `companding` says which.
bool is_companded(const WaveFormat& format, uint16_t real_tag, WaveFormat* pcm,
                  Companding* companding) {
  if (real_tag != kFormatTagAlaw && real_tag != kFormatTagMuLaw) return false;
  *companding = real_tag == kFormatTagAlaw ? Companding::kAlaw : Companding::kMuLaw;
  return format.bits_per_sample == 8 && format.channel_count != 0 && pcm_format_of(format, pcm);
}

// Whether `id` can name a chunk: four printable ASCII characters (a short one padded with
// spaces). Zeros, as a sparse file or a walk that lost its way reads, cannot.
bool is_chunk_id(const FourCc& id) {
  return std::all_of(id.begin(), id.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

}  // namespace

LayoutStatus find_samples(SourceFile& file, SampleLayout* layout,
                          const std::function<bool()>& stop_requested) {
  const uint64_t file_size = file.size();

  std::array<uint8_t, kRiffHeaderBytes> riff{};
  if (const auto failed = read_exactly(file, 0, riff.data(), riff.size(), LayoutStatus::kNotWave)) {
    return *failed;
  }
  if (!std::equal(kRiffId.begin(), kRiffId.end(), riff.begin()) ||
      !std::equal(kWaveId.begin(), kWaveId.end(), riff.begin() + 8)) {
    return LayoutStatus::kNotWave;
  }

  bool have_format = false;
  uint64_t offset = kRiffHeaderBytes;
  for (uint64_t walked = 0; offset <= file_size && file_size - offset >= ChunkHeader::kBytes;
       walked += ChunkHeader::kBytes) {
    if (walked >= kMaxChunkHeaderBytes) return LayoutStatus::kNotWave;
    if (stop_requested()) return LayoutStatus::kInterrupted;
    std::array<uint8_t, ChunkHeader::kBytes> header_bytes{};
    // The loop's condition leaves room for the whole header, so only an error can fail it.
    if (const auto failed = read_exactly(file, offset, header_bytes.data(), header_bytes.size(),
                                         LayoutStatus::kNotWave)) {
      return *failed;
    }
    const ChunkHeader chunk = decode_chunk_header(header_bytes.data());
    if (!is_chunk_id(chunk.id)) return LayoutStatus::kNotWave;
    const uint64_t payload = offset + ChunkHeader::kBytes;
    const uint64_t available = file_size - payload;

    if (!have_format && chunk.id == kFormatId) {
      // The record takes the first 18 bytes; an extensible block's sub-format lies beyond.
      std::array<uint8_t, kExtensibleFormatBytes> block{};
      const auto wanted =
          static_cast<size_t>(std::min<uint64_t>({chunk.size, block.size(), available}));
      // A format block cut short, declared or by the end of the file, is no WAVE header at all.
      if (wanted < WaveFormat::kMinimumBytes) return LayoutStatus::kNotWave;
      if (const auto failed =
              read_exactly(file, payload, block.data(), wanted, LayoutStatus::kNotWave)) {
        return *failed;
      }
      layout->format = decode_wave_format(block.data());
      // Nor is one of no frames per second.
      if (layout->format.sample_rate == 0) return LayoutStatus::kNotWave;
      if (!is_companded(layout->format, real_format_tag(layout->format, block.data(), wanted),
                        &layout->pcm, &layout->companding)) {
        return LayoutStatus::kNotAlaw;
      }
      // A frame of 8-bit samples is a byte per channel: a block alignment that says otherwise
      // describes no layout of these samples.
      if (layout->format.block_alignment != layout->format.channel_count) {
        return LayoutStatus::kNotWave;
      }
      have_format = true;
    } else if (have_format && chunk.id == kDataId) {
      layout->data_offset = payload;
      layout->data_bytes = (chunk.size == 0 || chunk.size > available) ? available : chunk.size;
      // Whole frames only, as strict readers expect: a trailing part of a frame, which no
      // reader plays, is left out (it stays in the backup).
      layout->data_bytes -= layout->data_bytes % layout->format.channel_count;
      return LayoutStatus::kFound;
    }
    // Next chunk: the payload is padded to an even length. 64-bit sums cannot wrap here.
    offset = payload + chunk.size + (chunk.size & 1u);
  }
  return LayoutStatus::kNotWave;
}

}  // namespace vorma
