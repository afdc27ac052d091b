// SPDX-License-Identifier: Apache-2.0
// Finding the samples of an 8-bit A-law or mu-law WAVE file by walking its chunks.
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

// How the codes of an 8-bit companded file are coded.
enum class Companding { kAlaw, kMuLaw };

struct SampleLayout {
  Companding companding = Companding::kAlaw;
  WaveFormat format;         // the source's format block
  WaveFormat pcm;            // the 16-bit PCM format of the same channels and rate
  uint64_t data_offset = 0;  // where the first sample byte is
  uint64_t data_bytes = 0;   // how many sample bytes there are, in whole frames
};

enum class LayoutStatus {
  kFound,        // an 8-bit A-law or mu-law file; the layout is filled in
  kNotWave,      // not RIFF/WAVE, or no format block, or one shorter than 16 bytes, of sample
                 // rate 0, or (for A-law and mu-law) whose block alignment is not one byte per
                 // channel, or no data chunk after it
  kNotAlaw,      // a format block neither A-law nor mu-law (plain or extensible), not 8-bit,
                 // of no channels, or of so many channels or so high a rate that the PCM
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
// means the samples run to the end of the file; a trailing part of a frame is left out. Never reads
// outside the file or a buffer. The walk ends as not a WAVE file at a chunk whose identifier is not
// four printable ASCII characters, as every real one is, or past kMaxChunkHeaderBytes; it asks
// `stop_requested` before each chunk.
LayoutStatus find_samples(
    SourceFile& file, SampleLayout* layout,
    const std::function<bool()>& stop_requested = [] { return false; });

}  // namespace vorma

#endif  // VORMA_CONVERT_SAMPLE_LAYOUT_H_
