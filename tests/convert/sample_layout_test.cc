// SPDX-License-Identifier: Apache-2.0
#include "convert/sample_layout.h"

#include <gtest/gtest.h>

#include "support/fake_host.h"
#include "support/wave_files.h"

namespace vorma {
namespace {

using test::alaw_file;
using test::format_block;
using test::MemorySourceFile;
using test::riff_wave;

// Format tag 6, one channel, 8000 Hz, 8 bits. The offsets below imply it is 18 bytes long: 12
// bytes of RIFF header, 8 + 18 for the format chunk and 8 for the data header give the plain
// layout's 46.
const std::string kAlawFormat = format_block(6, 1, 8000, 8);
// 250 sample codes, the data length every found layout expects unless its case cuts them short.
const std::string kCodes = test::codes_sequence(250);

TEST(FindAlawSamples, FollowsTheChunks) {
  // Each case gives a file and where its samples must be found: the offset of the data chunk's
  // contents and their length in bytes.
  struct Case {
    const char* what;
    std::string file;
    uint64_t data_offset;
    uint64_t data_bytes;
  };
  // Offsets add up whole chunks. Fact is 8 + 4 = 12 and LIST 8 + 26 = 34, so data starts at 46 +
  // 12 + 34. The three-byte junk chunk is padded to 4, adding 8 + 4 = 12. The early two-byte data
  // chunk adds 10. A 16- or 40-byte format block moves the data to 44 or 68.
  const Case kCases[] = {
      {"plain layout", alaw_file(kCodes), 46, 250},
      {"no samples", alaw_file(""), 46, 0},
      {"fact and LIST before the data",
       riff_wave({{"fmt ", kAlawFormat},
                  {"fact", test::le32(250)},
                  {"LIST", std::string(26, 'i')},
                  {"data", kCodes}}),
       46 + 12 + 34, 250},
      {"a chunk after the data",
       riff_wave({{"fmt ", kAlawFormat}, {"data", kCodes}, {"LIST", std::string(30, 'x')}}), 46,
       250},
      {"odd-sized chunks are padded",
       riff_wave({{"fmt ", kAlawFormat}, {"junk", "abc"}, {"data", "12345"}, {"id3 ", "z"}}),
       46 + 12, 5},
      {"data chunk before the format block is skipped",
       riff_wave({{"data", "zz"}, {"fmt ", kAlawFormat}, {"data", kCodes}}), 46 + 10, 250},
      {"16-byte format block",
       riff_wave({{"fmt ", format_block(6, 1, 8000, 8, 16)}, {"data", kCodes}}), 44, 250},
      {"40-byte format block",
       riff_wave({{"fmt ", format_block(6, 1, 8000, 8, 40)}, {"data", kCodes}}), 68, 250},
      {"extensible A-law",
       riff_wave({{"fmt ", test::extensible_format_block(6, 1, 8000, 8)}, {"data", kCodes}}), 68,
       250},
      {"declared size 0 runs to the end", riff_wave({{"fmt ", kAlawFormat}, {"data", kCodes, 0}}),
       46, 250},
      {"declared size past the end runs to the end",
       riff_wave({{"fmt ", kAlawFormat}, {"data", kCodes, 0xFFFFFFFF}}), 46, 250},
      {"the first format block counts, not a second one",
       riff_wave({{"fmt ", kAlawFormat}, {"fmt ", format_block(6, 2, 44100, 8)}, {"data", kCodes}}),
       46 + 26, 250},
  };
  // Every case is also held to mono at 8000 Hz, which is how the case with a second, stereo 44100
  // Hz format block shows that the first block was used.
  for (const Case& c : kCases) {
    MemorySourceFile file(c.file);
    SampleLayout layout;
    // ASSERT ends the whole test at the first case not found, so the field checks never read a
    // layout the search did not fill.
    ASSERT_EQ(find_samples(file, &layout), LayoutStatus::kFound) << c.what;
    EXPECT_EQ(layout.data_offset, c.data_offset) << c.what;
    EXPECT_EQ(layout.data_bytes, c.data_bytes) << c.what;
    EXPECT_EQ(layout.format.channel_count, 1) << c.what;
    EXPECT_EQ(layout.format.sample_rate, 8000u) << c.what;
  }
}

// mu-law is found as such, plain and extensible; and only whole frames are samples.
TEST(FindAlawSamples, TellsTheCompandingAndKeepsWholeFrames) {
  struct Case {
    const char* what;
    std::string file;
    Companding companding;
    uint64_t data_bytes;
  };
  // Only whole frames count. 249 stereo bytes hold 124 frames, so 248 remain. 182 bytes of three
  // channels hold 60 frames, so 180. Mono keeps all 249, since each byte is a frame.
  const Case kCases[] = {
      {"A-law", alaw_file(kCodes), Companding::kAlaw, 250},
      {"mu-law", riff_wave({{"fmt ", format_block(7, 1, 8000, 8)}, {"data", kCodes}}),
       Companding::kMuLaw, 250},
      {"extensible mu-law",
       riff_wave({{"fmt ", test::extensible_format_block(7, 1, 8000, 8)}, {"data", kCodes}}),
       Companding::kMuLaw, 250},
      {"stereo of an odd number of bytes", alaw_file(kCodes.substr(0, 249), 2), Companding::kAlaw,
       248},
      {"three channels, two bytes over", alaw_file(kCodes.substr(0, 182), 3), Companding::kAlaw,
       180},
      {"mono of an odd number of bytes", alaw_file(kCodes.substr(0, 249)), Companding::kAlaw, 249},
  };
  // Companding is told from the format tag, 6 or 7, whether it sits in a plain block or in an
  // extensible one.
  for (const Case& c : kCases) {
    MemorySourceFile file(c.file);
    SampleLayout layout;
    ASSERT_EQ(find_samples(file, &layout), LayoutStatus::kFound) << c.what;
    EXPECT_EQ(layout.companding, c.companding) << c.what;
    EXPECT_EQ(layout.data_bytes, c.data_bytes) << c.what;
  }
}

TEST(FindAlawSamples, RejectsWhatIsNotAnAlawWaveFile) {
  const std::string plain = alaw_file(kCodes);
  // Byte 0 begins the "RIFF" identifier and byte 8 the "WAVE" form type, so changing one byte
  // spoils each of them.
  std::string not_riff = plain;
  not_riff[0] = 'X';
  std::string not_wave = plain;
  not_wave[8] = 'X';
  struct Case {
    const char* what;
    std::string file;
    LayoutStatus status;
  };
  // The cut points fall inside successive parts of the plain file. 11 bytes is short of the
  // 12-byte RIFF header; 17 stops in the first chunk header (bytes 12 to 20); 30 in the format
  // block (20 to 38); 40 in the data chunk's header (38 to 46). kNotWave marks a file without a
  // usable WAVE header, kNotAlaw a readable header of another encoding or shape. The replace at
  // offset 12 overwrites the block alignment field of the standard WAVE format block.
  const Case kCases[] = {
      {"empty file", "", LayoutStatus::kNotWave},
      {"text", "just some words, not a wave file at all", LayoutStatus::kNotWave},
      {"not RIFF", not_riff, LayoutStatus::kNotWave},
      {"not WAVE", not_wave, LayoutStatus::kNotWave},
      {"ends inside the RIFF header", plain.substr(0, 11), LayoutStatus::kNotWave},
      {"ends inside a chunk header", plain.substr(0, 17), LayoutStatus::kNotWave},
      {"no format block", riff_wave({{"data", kCodes}}), LayoutStatus::kNotWave},
      {"no data chunk", riff_wave({{"fmt ", kAlawFormat}, {"LIST", "ab"}}), LayoutStatus::kNotWave},
      {"ends before the data chunk's header", plain.substr(0, 40), LayoutStatus::kNotWave},
      // A format block cut short, of rate 0, or whose frames are not a byte per channel is no
      // WAVE header to convert by.
      {"ends inside the format block", plain.substr(0, 30), LayoutStatus::kNotWave},
      {"format block under 16 bytes",
       riff_wave({{"fmt ", kAlawFormat.substr(0, 14)}, {"data", kCodes}}), LayoutStatus::kNotWave},
      {"sample rate 0", riff_wave({{"fmt ", format_block(6, 1, 0, 8)}, {"data", kCodes}}),
       LayoutStatus::kNotWave},
      {"PCM of sample rate 0", riff_wave({{"fmt ", format_block(1, 1, 0, 16)}, {"data", kCodes}}),
       LayoutStatus::kNotWave},
      {"block alignment of one byte for two channels",
       riff_wave(
           {{"fmt ", format_block(6, 2, 8000, 8).replace(12, 2, test::le16(1))}, {"data", kCodes}}),
       LayoutStatus::kNotWave},
      {"block alignment of 0",
       riff_wave(
           {{"fmt ", format_block(6, 1, 8000, 8).replace(12, 2, test::le16(0))}, {"data", kCodes}}),
       LayoutStatus::kNotWave},
      {"PCM", riff_wave({{"fmt ", format_block(1, 1, 8000, 16)}, {"data", kCodes}}),
       LayoutStatus::kNotAlaw},
      {"A-law of 16 bits", riff_wave({{"fmt ", format_block(6, 1, 8000, 16)}, {"data", kCodes}}),
       LayoutStatus::kNotAlaw},
      {"no channels", riff_wave({{"fmt ", format_block(6, 0, 8000, 8)}, {"data", kCodes}}),
       LayoutStatus::kNotAlaw},
      {"block alignment would not fit 16 bits",
       riff_wave({{"fmt ", format_block(6, 40000, 8000, 8)}, {"data", kCodes}}),
       LayoutStatus::kNotAlaw},
      {"byte rate would not fit 32 bits",
       riff_wave({{"fmt ", format_block(6, 2, 0x40000000, 8)}, {"data", kCodes}}),
       LayoutStatus::kNotAlaw},
      {"extensible PCM",
       riff_wave({{"fmt ", test::extensible_format_block(1, 1, 8000, 16)}, {"data", kCodes}}),
       LayoutStatus::kNotAlaw},
      {"extensible A-law of 16 bits",
       riff_wave({{"fmt ", test::extensible_format_block(6, 1, 8000, 16)}, {"data", kCodes}}),
       LayoutStatus::kNotAlaw},
      {"extensible with an unregistered sub-format",
       riff_wave({{"fmt ", test::extensible_format_block(6, 1, 8000, 8, false)}, {"data", kCodes}}),
       LayoutStatus::kNotAlaw},
      {"extensible tag in a block too short for the sub-format",
       riff_wave({{"fmt ", test::extensible_format_block(6, 1, 8000, 8).substr(0, 38)},
                  {"data", kCodes}}),
       LayoutStatus::kNotAlaw},
      {"the format is checked before the data is looked for",
       riff_wave({{"fmt ", format_block(1, 1, 8000, 16)}}), LayoutStatus::kNotAlaw},
      {"a PCM format block first, an A-law one after it",
       riff_wave({{"fmt ", format_block(1, 1, 8000, 16)}, {"fmt ", kAlawFormat}, {"data", kCodes}}),
       LayoutStatus::kNotAlaw},

      // A sparse file reads as zeros: no chunk is named by them, and the walk ends at once
      // instead of stepping through terabytes eight bytes at a time.
      {"zeros where a chunk should be", plain.substr(0, 12) + std::string(64, '\0'),
       LayoutStatus::kNotWave},
      {"a control character in an identifier",
       riff_wave({{"fmt ", kAlawFormat}, {"ju\x7f ", "x"}, {"data", kCodes}}),
       LayoutStatus::kNotWave},
      {"a byte beyond ASCII in an identifier",
       riff_wave({{"\x80unk", "x"}, {"fmt ", kAlawFormat}, {"data", kCodes}}),
       LayoutStatus::kNotWave},
  };
  // A fresh layout per case; only the returned status is checked, not what the layout holds after
  // a rejection.
  for (const Case& c : kCases) {
    MemorySourceFile file(c.file);
    SampleLayout layout;
    EXPECT_EQ(find_samples(file, &layout), c.status) << c.what;
  }
}

// The walk is bounded by what a real file needs: a megabyte of chunk headers before the data
// is walked, one more is not; and it heeds a stop request.
TEST(FindAlawSamples, WalksAMegabyteOfChunkHeadersAndStopsWhenAsked) {
  // Builds the format chunk, then count empty junk chunks of 8 header bytes each with size 0, then
  // a data chunk taken from a fresh file with its 12-byte RIFF header dropped.
  const auto with_empty_chunks = [](size_t count) {
    const std::string head = riff_wave({{"fmt ", kAlawFormat}});
    std::string file = head;
    for (size_t i = 0; i < count; ++i) file += std::string("junk") + std::string(4, '\0');
    return file + riff_wave({{"data", kCodes}}).substr(12);
  };
  // The bound counts every chunk header walked, including the format chunk's and the data chunk's,
  // so two of the kHeaders are not junk.
  constexpr size_t kHeaders = kMaxChunkHeaderBytes / 8;  // the format's, the junk, the data's
  SampleLayout layout;
  // kHeaders - 2 junk headers plus the format's and the data's make exactly kHeaders, i.e.
  // kMaxChunkHeaderBytes of headers, which is still walked. One more junk header passes the bound,
  // and the file is refused as no WAVE.
  MemorySourceFile at_bound(with_empty_chunks(kHeaders - 2));
  EXPECT_EQ(find_samples(at_bound, &layout), LayoutStatus::kFound);
  MemorySourceFile past_bound(with_empty_chunks(kHeaders - 1));
  EXPECT_EQ(find_samples(past_bound, &layout), LayoutStatus::kNotWave);

  // The same layout is reused across the three searches; each call is judged only by its status.
  MemorySourceFile plain(alaw_file(kCodes));
  // The stop callback counts its calls and asks to stop on the second. The search therefore polls
  // it at least twice while walking this plain file, and reports kInterrupted instead of kFound.
  int asked = 0;
  EXPECT_EQ(find_samples(plain, &layout, [&asked] { return ++asked == 2; }),
            LayoutStatus::kInterrupted);
}

}  // namespace
}  // namespace vorma
