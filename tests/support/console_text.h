// SPDX-License-Identifier: Apache-2.0
// The console text the tool prints, built in one place for every test that compares it.
#ifndef VORMA_TESTS_SUPPORT_CONSOLE_TEXT_H_
#define VORMA_TESTS_SUPPORT_CONSOLE_TEXT_H_

#include <cstddef>
#include <string>

namespace vorma::test {

// The banner the tool prints first, line feed included.
const std::string& banner();

// What --version prints after the banner: the copyright and the license.
const std::string& version_lines();

// The usage lines: the synopsis, its example and one line per option; with a bell before them
// where they answer a mistake.
std::string usage(bool bell);

// The line that opens a file's report: "<source> -> <temporary> : \n", where the temporary name
// is the source's with its last extension replaced by ".snd".
std::string file_line(const std::string& source);

// A file's whole report when it converts: its line, `dots` progress dots and " OK.".
std::string converted(const std::string& source, size_t dots);

// A file's whole report when it is left alone: its line and `message`.
std::string rejected(const std::string& source, const std::string& message);

}  // namespace vorma::test

#endif  // VORMA_TESTS_SUPPORT_CONSOLE_TEXT_H_
