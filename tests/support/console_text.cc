// SPDX-License-Identifier: Apache-2.0
#include "support/console_text.h"

#include "version.h"

namespace vorma::test {

// Builds the exact console text the tool is expected to print, so every test compares output
// against one copy of it. The banner and the version lines are function-local statics, built on
// the first call and returned by reference. The other functions build a fresh string each call,
// and converted and rejected both start from file_line, so each file's report opens with the same
// line.
const std::string& banner() {
  // Adjacent literals join at compile time, so VORMA_VERSION has to expand to a string literal.
  static const std::string text =
      "Vorma " VORMA_VERSION " - converts 8-bit A-law WAVE files to 16-bit PCM in place\n";
  return text;
}

const std::string& version_lines() {
  static const std::string text =
      "Copyright 2026 The vorma authors\n"
      "License: Apache-2.0 <https://www.apache.org/licenses/LICENSE-2.0>\n";
  return text;
}

std::string usage(bool bell) {
  // The bell goes in front so that it sounds before the text; with false the empty prefix leaves
  // the lines unchanged.
  return std::string(bell ? "\a" : "") +
         "Usage: Vorma filename\n"
         "Example: Vorma *.wav\n"
         "  -n, --dry-run PATTERN  show each file's fate, change nothing\n"
         "      --undo PATTERN     put back the originals of files this tool converted\n"
         "  -q, --quiet PATTERN    show only the files that were not converted\n"
         "  -r, --recursive PATTERN  in the pattern's directory and every one beneath it\n"
         "  -x, --one-file-system  with -r, not into a directory on another file system\n"
         "      --g711             expand A-law by the G.711 table, as sox, ffmpeg and\n"
         "                         libsndfile do, instead of this tool's own curve\n"
         "      --mu-law           convert 8-bit mu-law files too (by the G.711 table)\n"
         "  -h, --help             show this text\n"
         "  -V, --version          show the version and the license\n"
         "      -- PATTERN         end the options, so that a name may start with '-'\n"
         "Without --g711 the expansion is this tool's own curve, not G.711: quiet passages\n"
         "come out up to 9 dB quieter than sox, ffmpeg and libsndfile make them.\n";
}

std::string file_line(const std::string& source) {
  // rfind takes the last dot, so "calls/m1.take.wav" becomes "calls/m1.take.snd"; with no dot,
  // rfind gives npos and substr keeps the whole name, so "m1" becomes "m1.snd".
  return source + " -> " + source.substr(0, source.rfind('.')) + ".snd : \n";
}

std::string converted(const std::string& source, size_t dots) {
  // converted("m1.wav", 3) gives "m1.wav -> m1.snd : \n... OK.\n".
  return file_line(source) + std::string(dots, '.') + " OK.\n";
}

std::string rejected(const std::string& source, const std::string& message) {
  // No line feed is added, so `message` must carry its own.
  return file_line(source) + message;
}

}  // namespace vorma::test
