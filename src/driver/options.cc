// SPDX-License-Identifier: Apache-2.0
#include "driver/options.h"

#include <algorithm>
#include <array>

namespace vorma {
namespace {

// One spelling of an option: short and long forms are separate entries that share the same flag.
struct OptionSpelling {
  std::string_view spelling;
  Action action;
  bool Options::*flag;  // set by the option, or null
};

// Every kConvert entry needs a non-null flag, because parse_options writes through it for those
// entries; help and version set none.
constexpr std::array<OptionSpelling, 15> kOptions = {{
    {"--help", Action::kHelp, nullptr},
    {"-h", Action::kHelp, nullptr},
    {"--version", Action::kVersion, nullptr},
    {"-V", Action::kVersion, nullptr},
    {"--dry-run", Action::kConvert, &Options::dry_run},
    {"-n", Action::kConvert, &Options::dry_run},
    {"--undo", Action::kConvert, &Options::undo},
    {"--quiet", Action::kConvert, &Options::quiet},
    {"-q", Action::kConvert, &Options::quiet},
    {"--recursive", Action::kConvert, &Options::recursive},
    {"-r", Action::kConvert, &Options::recursive},
    {"--one-file-system", Action::kConvert, &Options::one_file_system},
    {"-x", Action::kConvert, &Options::one_file_system},
    {"--g711", Action::kConvert, &Options::g711},
    {"--mu-law", Action::kConvert, &Options::mu_law},
}};

// Matches only whole spellings, with no prefixes and no combined short options, so "-nq" is
// unknown and gets refused.
const OptionSpelling* option_named(std::string_view argument) {
  const auto* found = std::find_if(
      kOptions.begin(), kOptions.end(),
      [argument](const OptionSpelling& option) { return option.spelling == argument; });
  return found == kOptions.end() ? nullptr : found;
}

// Starts from a fresh Options, so flags set by earlier arguments are dropped, and so are the
// operands.
Options refusal(std::string argument, bool misplaced) {
  Options options;
  options.action = Action::kRefuse;
  options.refused = std::move(argument);
  options.misplaced = misplaced;
  return options;
}

}  // namespace

Options parse_options(const std::vector<std::string>& arguments) {
  Options options;
  size_t next = 1;  // after the program's name
  bool ended = false;
  for (; next < arguments.size(); ++next) {
    const std::string& argument = arguments[next];
    // "--" is stepped past, so next indexes the first operand, and ended turns off the
    // misplaced-option check below.
    if (argument == "--") {
      ended = true;
      ++next;
      break;
    }
    // "-" alone is no option (it names standard input elsewhere); here it is an operand.
    if (argument.size() < 2 || argument[0] != '-') break;
    const OptionSpelling* option = option_named(argument);
    // An unknown option is refused at once: "-z" gives refused "-z" with misplaced false, and
    // nothing after it is read.
    if (option == nullptr) return refusal(argument, false);
    // Help or version wins as soon as it is met, and later arguments, even unknown ones, are never
    // read.
    if (option->action != Action::kConvert) {
      options.action = option->action;
      return options;
    }
    // Sets the Options member that the entry's member pointer names, for example dry_run for "-n".
    options.*(option->flag) = true;
  }
  // next is one past the last option (or past "--"), so every argument from there on is an
  // operand.
  options.operands.assign(arguments.begin() + static_cast<std::ptrdiff_t>(next), arguments.end());
  // Without "--", an operand spelt exactly as a known option, as in "a.wav -n", is refused as
  // misplaced; the first such operand is the one reported.
  if (!ended) {
    const auto misplaced =
        std::find_if(options.operands.begin(), options.operands.end(),
                     [](const std::string& operand) { return option_named(operand) != nullptr; });
    if (misplaced != options.operands.end()) {
      return refusal(*misplaced, true);
    }
  }
  return options;
}

// A view of a string literal, so it stays valid for the whole program.
std::string_view usage_text() {
  return "Usage: Vorma filename\n"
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

}  // namespace vorma
