// SPDX-License-Identifier: Apache-2.0
// Console lines that name a file: every name is shown with its directory, as the host shows it.
#ifndef VORMA_CONVERT_REPORT_H_
#define VORMA_CONVERT_REPORT_H_

#include <string>
#include <string_view>

#include "host/host.h"

namespace vorma {

// Prints `before`, the file `name` of `directory` as the console shows it, and `after`.
inline void report(Host& host, const Directory& directory, std::string_view before,
                   const std::string& name, std::string_view after) {
  host.print(before);
  host.print(host.shown_name(directory.prefix() + name));
  host.print(after);
}

}  // namespace vorma

#endif  // VORMA_CONVERT_REPORT_H_
