// SPDX-License-Identifier: Apache-2.0
// Finding the samples of an A-law WAVE file by walking its chunks.
//
// The chunks after the RIFF header are walked in order: the first "fmt " chunk is the format
// block, and the samples are the payload of the first "data" chunk after it. Chunks of any other
// kind ("fact", "LIST", ...) are skipped, before the samples and after them.
#ifndef VORMA_CONVERT_SAMPLE_LAYOUT_H_
#define VORMA_CONVERT_SAMPLE_LAYOUT_H_

#include <cstdint>
#include <functional>

#include "convert/wave_header.h"
#include "host/host.h"

namespace vorma {

struct SampleLayout {
  WaveFormat format;         // the source's format block
  WaveFormat pcm;            // the 16-bit PCM format of the same channels and rate
  uint64_t data_offset = 0;  // where the first sample byte is
  uint64_t data_bytes = 0;   // how many sample bytes there are
};

enum class LayoutStatus {
  kAlaw,         // an 8-bit A-law file; the layout is filled in
  kNotWave,      // not RIFF/WAVE, or no format block, or no data chunk after it
  kNotAlaw,      // a format block that is short, not A-law (plain or extensible), not 8-bit,
                 // has no channels, or has so many channels or so high a rate that the PCM
                 // format's block alignment or byte rate would not fit its field
  kReadFailed,   // the file could not be read
  kInterrupted,  // `stop_requested` said so before the walk was done
};

// At most this many bytes of chunk headers are walked before the data chunk: a real file has a
// handful, and a file of a million tiny chunks (or a sparse one whose zeros read as chunks of
// size 0) is not a recording.
inline constexpr uint64_t kMaxChunkHeaderBytes = uint64_t{1} << 20;

// Reads the header of `file`. The data chunk's declared size bounds the samples, except that a
// size of 0 or one running past the end of the file (left by writers that could not seek back)
// means the samples run to the end of the file. Never reads outside the file or a buffer. The
// walk ends as not a WAVE file at a chunk whose identifier is not four printable ASCII
// characters, as every real one is, or past kMaxChunkHeaderBytes; it asks `stop_requested`
// before each chunk.
LayoutStatus find_alaw_samples(
    SourceFile& file, SampleLayout* layout,
    const std::function<bool()>& stop_requested = [] { return false; });

}  // namespace vorma

#endif  // VORMA_CONVERT_SAMPLE_LAYOUT_H_
