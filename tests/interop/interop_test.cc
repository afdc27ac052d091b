// SPDX-License-Identifier: Apache-2.0
// A-law WAVE files written by independent implementations (libsndfile, sox, ffmpeg) are
// converted in one batch by the built binary, and libsndfile checks every result: 16-bit PCM
// of the same channels, rate and length, whose samples are alaw_expand of the raw codes that
// libsndfile itself finds in the source, and a backup that opens exactly as the source did.
#include <sndfile.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "codec/alaw.h"
#include "convert/sample_layout.h"
#include "support/console_text.h"
#include "support/fake_host.h"
#include "support/scratch_dir.h"
#include "support/tool_process.h"
#include "support/wave_files.h"

namespace vorma {
namespace {

using test::ScratchDir;

// Returns true when the shell's "command -v" finds the program. Its output is silenced, and
// std::system returns 0 here only when that exit status is 0.
bool on_path(const std::string& program) {
  // The peers are programs: finding and running them is what a shell is for here.
  return std::system(  // NOLINT(cert-env33-c)
             ("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

// CI sets this, so that a missing peer fails instead of skipping.
bool peers_required() { return std::getenv("VORMA_REQUIRE_PEERS") != nullptr; }

// Writes `frames` frames of a sine wave with amplitude 20000 through libsndfile, in the given
// container and codec. The frequency follows the parity of the interleaved index: in a stereo
// frame 1, i=2 (left) is 300 Hz and i=3 (right) is 500 Hz.
bool write_with_libsndfile(const std::string& path, int format, int channels, int rate,
                           sf_count_t frames) {
  SF_INFO info = {};
  info.samplerate = rate;
  info.channels = channels;
  info.format = format;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (file == nullptr) return false;
  std::vector<short> samples(static_cast<size_t>(frames * channels));
  for (size_t i = 0; i < samples.size(); ++i) {
    const size_t frame = i / static_cast<size_t>(channels);
    const double t = static_cast<double>(frame) / rate;
    const double frequency = i % 2 == 0 ? 300 : 500;
    samples[i] = static_cast<short>(20000 * std::sin(2 * M_PI * frequency * t));
  }
  // sf_close stands left of the && in the return, so the file is closed even when the write falls
  // short; the result is false if either step fails.
  const bool written = sf_writef_short(file, samples.data(), frames) == frames;
  return sf_close(file) == 0 && written;
}

// Runs the command in the directory through the shell with stderr discarded; success means exit
// status 0.
bool run_shell(const std::string& directory, const std::string& command) {
  return std::system(  // NOLINT(cert-env33-c)
             ("cd '" + directory + "' && (" + command + ") 2>/dev/null").c_str()) == 0;
}

// What libsndfile reports for one file; ok is set only when every one of the frames times channels
// items was read.
struct Opened {
  SF_INFO info = {};
  std::vector<uint8_t> raw;    // the data chunk's bytes, as libsndfile finds them
  std::vector<short> samples;  // libsndfile's 16-bit samples (for PCM files)
  bool ok = false;
};

// With read_samples the file is decoded to 16-bit samples, as for the converted PCM; otherwise its
// data bytes are read raw, as for A-law sources and backups. A file libsndfile cannot open gives
// ok false and empty vectors.
Opened open_with_libsndfile(const std::string& path, bool read_samples) {
  Opened opened;
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &opened.info);
  if (file == nullptr) return opened;
  // The count is in samples, not frames: 3333 stereo frames give 6666 items.
  const auto count = static_cast<size_t>(opened.info.frames * opened.info.channels);
  if (read_samples) {
    opened.samples.resize(count);
    opened.ok = sf_read_short(file, opened.samples.data(), static_cast<sf_count_t>(count)) ==
                static_cast<sf_count_t>(count);
  } else {
    // sf_read_raw counts bytes, and 8-bit A-law has one byte per sample, so count bytes are
    // exactly the codes.
    opened.raw.resize(count);
    opened.ok = sf_read_raw(file, opened.raw.data(), static_cast<sf_count_t>(count)) ==
                static_cast<sf_count_t>(count);
  }
  sf_close(file);
  return opened;
}

TEST(Interop, FilesFromLibsndfileSoxAndFfmpegConvertAndReadBack) {
  ScratchDir dir;
  std::vector<std::string> names;
  const int alaw_wav = SF_FORMAT_WAV | SF_FORMAT_ALAW;
  const struct {
    const char* name;
    int format, channels, rate;
    sf_count_t frames;
  } kLibsndfile[] = {
      {"sndfile-mono-8k.wav", alaw_wav, 1, 8000, 4000},
      {"sndfile-stereo-16k-odd.wav", alaw_wav, 2, 16000, 3333},
      {"sndfile-mono-44k1-odd.wav", alaw_wav, 1, 44100, 44101},
      {"sndfile-stereo-48k.wav", alaw_wav, 2, 48000, 4800},
      {"sndfile-wavex-4ch-96k.wav", SF_FORMAT_WAVEX | SF_FORMAT_ALAW, 4, 96000, 999},
  };
  for (const auto& file : kLibsndfile) {
    ASSERT_TRUE(
        write_with_libsndfile(dir / file.name, file.format, file.channels, file.rate, file.frames))
        << file.name;
    names.emplace_back(file.name);
  }

  const std::string sine = "sine=frequency=440:sample_rate=";
  // Each command runs in the scratch directory. "1001s" asks sox for 1001 samples, an odd count.
  // The last ffmpeg file goes through stdout, a pipe, so ffmpeg cannot seek back to its header
  // once the samples are written.
  const std::map<std::string, std::vector<std::pair<std::string, std::string>>> kPrograms = {
      {"sox",
       {{"sox-mono-8k.wav", "sox -n -r 8000 -c 1 -e a-law -b 8 sox-mono-8k.wav synth 0.5 sine 440"},
        {"sox-stereo-44k1-odd.wav",
         "sox -r 44100 -c 2 -n -e a-law -b 8 sox-stereo-44k1-odd.wav synth 1001s sine 440"},
        {"sox-stereo-48k.wav",
         "sox -n -r 48000 -c 2 -e a-law -b 8 sox-stereo-48k.wav synth 0.25 sine 440"}}},
      {"ffmpeg",
       {{"ffmpeg-mono-8k.wav", "ffmpeg -nostdin -loglevel error -f lavfi -i " + sine +
                                   "8000:duration=0.5 -ac 1 -c:a pcm_alaw ffmpeg-mono-8k.wav"},
        {"ffmpeg-stereo-16k-odd.wav",
         "ffmpeg -nostdin -loglevel error -f lavfi -i " + sine +
             "16000:duration=0.3333 -ac 2 -c:a pcm_alaw ffmpeg-stereo-16k-odd.wav"},
        {"ffmpeg-mono-48k.wav", "ffmpeg -nostdin -loglevel error -f lavfi -i " + sine +
                                    "48000:duration=0.2 -ac 1 -c:a pcm_alaw ffmpeg-mono-48k.wav"},
        {"ffmpeg-pipe-8k.wav", "ffmpeg -nostdin -loglevel error -f lavfi -i " + sine +
                                   "8000:duration=0.5 -ac 1 -c:a pcm_alaw -f wav - "
                                   "> ffmpeg-pipe-8k.wav"}}},
  };
  // A missing peer is skipped with a note. When VORMA_REQUIRE_PEERS is set it also marks the test
  // failed, without stopping the loop.
  for (const auto& [program, files] : kPrograms) {
    if (!on_path(program)) {
      if (peers_required()) ADD_FAILURE() << program << " is not installed";
      std::printf("%s is not installed: its files are skipped\n", program.c_str());
      continue;
    }
    for (const auto& [name, command] : files) {
      ASSERT_TRUE(run_shell(dir.path(), command)) << command;
      names.push_back(name);
    }
  }

  // What the sources are, before the batch.
  std::map<std::string, Opened> sources;
  std::map<std::string, std::string> source_bytes;
  // Each source is read, both through libsndfile and as bytes, before the batch, because the
  // conversion puts the PCM file under the same name.
  for (const std::string& name : names) {
    sources[name] = open_with_libsndfile(dir / name, false);
    ASSERT_TRUE(sources[name].ok) << name;
    source_bytes[name] = dir.read(name);
  }

  // One run handles every source as a single batch.
  const test::ToolExit run = test::run_vorma(dir.path(), {"*.wav"});
  ASSERT_EQ(run.exit_status, 0);

  size_t chunked_layouts = 0;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    // Its line, its dots, and " OK.".
    const std::string line = test::file_line(name);
    const size_t start = run.output.find(line);
    ASSERT_NE(start, std::string::npos);
    // However many dots follow the name's line, find_first_not_of skips them, and " OK.\n" must
    // come next.
    const size_t after_dots = run.output.find_first_not_of('.', start + line.size());
    EXPECT_EQ(run.output.compare(after_dots, 5, " OK.\n"), 0);

    // The layout is taken from the bytes kept in memory, because on disk the name now holds the
    // converted file.
    test::MemorySourceFile source(source_bytes[name]);
    SampleLayout layout;
    ASSERT_EQ(find_samples(source, &layout), LayoutStatus::kFound);
    // Samples at any offset but 46 mean the source carries another chunk or a longer format block.
    if (layout.data_offset != 46) ++chunked_layouts;
    std::printf("%-28s %d ch %6d Hz %6lld frames, samples at offset %llu\n", name.c_str(),
                sources[name].info.channels, sources[name].info.samplerate,
                static_cast<long long>(sources[name].info.frames),
                static_cast<unsigned long long>(layout.data_offset));

    // Under the same name libsndfile now opens the converted PCM file.
    const Opened pcm = open_with_libsndfile(dir / name, true);
    ASSERT_TRUE(pcm.ok);
    EXPECT_EQ(pcm.info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    EXPECT_EQ(pcm.info.channels, sources[name].info.channels);
    EXPECT_EQ(pcm.info.samplerate, sources[name].info.samplerate);
    // Equal frame counts mean no frame was dropped or added.
    EXPECT_EQ(pcm.info.frames, sources[name].info.frames);
    // Every decoded sample must equal alaw_expand of the raw code libsndfile found in the source.
    // This also shows that the converter and libsndfile agree on where the data starts and ends.
    const std::vector<uint8_t>& codes = sources[name].raw;
    ASSERT_EQ(pcm.samples.size(), codes.size());
    for (size_t i = 0; i < codes.size(); ++i) {
      ASSERT_EQ(pcm.samples[i], alaw_expand(codes[i])) << "sample " << i;
    }

    // Drops ".wav" and adds ".voc": "sox-mono-8k.wav" becomes "sox-mono-8k.voc".
    const std::string backup = name.substr(0, name.size() - 4) + ".voc";
    EXPECT_TRUE(dir.read(backup) == source_bytes[name]);
    const Opened kept = open_with_libsndfile(dir / backup, false);
    ASSERT_TRUE(kept.ok);
    EXPECT_EQ(kept.info.format, sources[name].info.format);
    EXPECT_EQ(kept.info.frames, sources[name].info.frames);
    EXPECT_EQ(kept.info.channels, sources[name].info.channels);
    EXPECT_EQ(kept.info.samplerate, sources[name].info.samplerate);
    EXPECT_TRUE(kept.raw == codes);
  }
  // The count is only checked where ffmpeg ran.
  if (on_path("ffmpeg")) {
    EXPECT_GT(chunked_layouts, 0u);  // ffmpeg adds a LIST chunk
  }
  // Each source leaves exactly two files, its PCM file and its backup; no temporary file is left
  // over.
  EXPECT_EQ(dir.files().size(), 2 * names.size());
}

// --g711 and --mu-law give, sample for sample, what sox decodes from the same files: every
// code, mono and stereo, plain and extensible format blocks, an odd number of samples. Without
// them, a mu-law file is left alone.
TEST(Interop, G711AndMuLawAreSoxsSamples) {
  if (!on_path("sox")) {
    if (peers_required()) FAIL() << "sox is missing";
    GTEST_SKIP() << "sox is missing";
  }
  // 4 * 256 + 1 = 1025, the odd sample count the test calls for.
  const std::string all = test::codes_sequence(256 * 4 + 1, 3);
  // In WAVE, format tag 6 is A-law and 7 is mu-law.
  const std::map<std::string, std::string> inputs = {
      {"alaw-mono.wav", test::alaw_file(all)},
      {"alaw-stereo.wav", test::alaw_file(test::codes_sequence(size_t{2} * 700, 9), 2, 44100)},
      {"alaw-extensible.wav",
       test::riff_wave({{"fmt ", test::extensible_format_block(6, 1, 16000, 8)}, {"data", all}})},
      {"mulaw-mono.wav",
       test::riff_wave({{"fmt ", test::format_block(7, 1, 8000, 8)}, {"data", all}})},
      {"mulaw-stereo.wav", test::riff_wave({{"fmt ", test::format_block(7, 2, 8000, 8)},
                                            {"data", test::codes_sequence(size_t{2} * 600, 200)}})},
      {"mulaw-extensible.wav",
       test::riff_wave({{"fmt ", test::extensible_format_block(7, 1, 8000, 8)}, {"data", all}})},
  };
  // Two copies of the same inputs: one for the run without options, one for the run with them.
  ScratchDir plain;
  ScratchDir dir;
  for (const auto& [name, bytes] : inputs) {
    plain.write(name, bytes);
    dir.write(name, bytes);
  }
  // The mu-law files are rejected in name order, and since output stays the same the files are
  // left as written.
  const auto without = test::run_vorma(plain.path(), {"mulaw-*.wav"});
  EXPECT_EQ(without.exit_status, 0);
  EXPECT_EQ(without.output,
            test::banner() +
                test::rejected("mulaw-extensible.wav", "Wave file is not A-Law format.\n") +
                test::rejected("mulaw-mono.wav", "Wave file is not A-Law format.\n") +
                test::rejected("mulaw-stereo.wav", "Wave file is not A-Law format.\n"));

  // With both options, all six files, A-law and mu-law, are converted.
  const auto run = test::run_vorma(dir.path(), {"--g711", "--mu-law", "*.wav"});
  ASSERT_EQ(run.exit_status, 0) << run.output << run.errors;
  for (const auto& [name, bytes] : inputs) {
    const std::string stem = name.substr(0, name.size() - 4);
    ASSERT_EQ(dir.read(stem + ".voc"), bytes) << name;
    // sox names the format by the extension: the backup is read as the WAVE file it is.
    std::string decode = "sox -t wav ";
    decode += stem;
    decode += ".voc -t raw -e signed -b 16 -L ";
    decode += stem;
    decode += ".sox";
    ASSERT_TRUE(run_shell(dir.path(), decode)) << name;
    const std::string converted = dir.read(name);
    // Guards the substr(46) below.
    ASSERT_GT(converted.size(), 46u) << name;
    EXPECT_TRUE(converted.substr(46) == dir.read(stem + ".sox")) << name << " differs from sox";
    const Opened pcm = open_with_libsndfile(dir / name, true);
    ASSERT_TRUE(pcm.ok) << name;
    EXPECT_EQ(pcm.info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16) << name;
  }
}

// Header edge cases as strict readers take them: a trailing part of a frame is dropped (sox
// reads as many samples from the result as from the source), and a format block cut short or
// of rate 0 is no WAVE file; a dry run foretells the same.
TEST(Interop, HeaderEdgeCasesAsStrictReadersTakeThem) {
  if (!on_path("sox")) {
    if (peers_required()) FAIL() << "sox is missing";
    GTEST_SKIP() << "sox is missing";
  }
  // 2999 codes read as stereo leave half a frame at the end.
  const std::string codes = test::codes_sequence(2999, 11);
  struct Case {
    const char* name;
    std::string file;
    const char* fate;  // null: converted
  };
  const Case cases[] = {
      {"mono-odd.wav", test::alaw_file(codes), nullptr},
      {"stereo-odd.wav", test::alaw_file(codes, 2), nullptr},
      {"rate-0.wav", test::riff_wave({{"fmt ", test::format_block(6, 1, 0, 8)}, {"data", codes}}),
       "No wave file.\n"},
      {"short-fmt.wav",
       test::riff_wave(
           {{"fmt ", test::format_block(6, 1, 8000, 8).substr(0, 12)}, {"data", codes}}),
       "No wave file.\n"},
  };
  ScratchDir dir;
  for (const Case& c : cases) dir.write(c.name, c.file);
  // The dry run comes first, so it finds the files unconverted; its lines must foretell those of
  // the real run.
  for (const bool dry_run : {true, false}) {
    const auto run = dry_run ? test::run_vorma(dir.path(), {"-n", "*.wav"})
                             : test::run_vorma(dir.path(), {"*.wav"});
    for (const Case& c : cases) {
      const std::string expected = c.fate != nullptr ? test::rejected(c.name, c.fate)
                                   : dry_run ? test::rejected(c.name, "Would be converted.\n")
                                             : test::converted(c.name, 3);
      EXPECT_NE(run.output.find(expected), std::string::npos)
          << c.name << (dry_run ? " (dry run)" : "") << ": " << run.output;
    }
  }
  // Rejected files must be byte for byte as they were written.
  for (const Case& c : cases) {
    if (c.fate != nullptr) {
      EXPECT_EQ(dir.read(c.name), c.file) << c.name;
      continue;
    }
    const std::string stem = std::string(c.name).substr(0, std::strlen(c.name) - 4);
    // Whole frames: sox counts as many samples in the result as in the source, and reads it.
    std::string count = "cp ";
    count += stem;
    count += ".voc ";
    count += stem;
    count += "-source.wav && sox --i -s ";
    count += c.name;
    count += " > ";
    count += stem;
    count += ".ours && sox --i -s ";
    count += stem;
    count += "-source.wav > ";
    count += stem;
    count += ".theirs";
    ASSERT_TRUE(run_shell(dir.path(), count)) << c.name;
    EXPECT_EQ(dir.read(stem + ".ours"), dir.read(stem + ".theirs")) << c.name;
    // Stereo gives 2999 / 2 = 1499 frames, so 46 + 2 * 1499 * 2 = 6042 bytes, and the last code is
    // dropped; mono keeps all 2999 frames, giving 46 + 5998 = 6044 bytes.
    const auto frames = codes.size() / (c.name[0] == 's' ? 2 : 1);
    EXPECT_EQ(dir.read(c.name).size(), 46 + 2 * frames * (c.name[0] == 's' ? 2 : 1)) << c.name;
  }
}

}  // namespace
}  // namespace vorma
