// SPDX-License-Identifier: Apache-2.0
// The command line: the options that may come first, and the operands after them.
#ifndef VORMA_DRIVER_OPTIONS_H_
#define VORMA_DRIVER_OPTIONS_H_

#include <string>
#include <string_view>
#include <vector>

namespace vorma {

enum class Action {
  kConvert,  // convert what the operands name
  kHelp,     // --help, -h (on Windows also /?)
  kVersion,  // --version, -V
  kRefuse,   // an option the tool does not know, or one that came after the operands
};

struct Options {
  Action action = Action::kConvert;
  bool dry_run = false;          // --dry-run, -n: report each file's fate, change nothing
  bool undo = false;             // --undo: put originals back instead of converting
  bool quiet = false;            // --quiet, -q: show only the files that were not converted
  bool recursive = false;        // --recursive, -r: the pattern in every directory beneath too
  bool one_file_system = false;  // --one-file-system, -x: not into another file system
  bool g711 = false;             // --g711: A-law by the G.711 table, not the tool's curve
  bool mu_law = false;           // --mu-law: mu-law files are converted too
  // Patterns, or names a shell expanded; none if no operand was given.
  std::vector<std::string> operands;
  // With kRefuse: the argument refused, as it was given, and whether it is an option the tool
  // knows that came after the operands (else an option it does not know).
  std::string refused;
  bool misplaced = false;
};

// Reads the arguments after the program's name. Options come first; "--" ends them, so that an
// operand may start with "-". Without "--", an operand spelt exactly as an option is refused
// rather than taken as a name: it was meant as one.
Options parse_options(const std::vector<std::string>& arguments);

// The usage lines: the synopsis and its example, then one line per option.
std::string_view usage_text();

}  // namespace vorma

#endif  // VORMA_DRIVER_OPTIONS_H_
