// SPDX-License-Identifier: Apache-2.0
// The batch loop: the command line, the search, and one conversion per file found.
#ifndef VORMA_DRIVER_BATCH_H_
#define VORMA_DRIVER_BATCH_H_

#include "host/host.h"

namespace vorma {

// Runs the tool for `command_line` on `host`: prints the banner, then, as the options ask
// (driver/options.h), the usage text, or converts, previews (--dry-run) or restores (--undo)
// every file the operands name. Last, each directory in which a file was converted or restored
// is synced once, interrupted or not.
//
// Returns the exit status: 2 for an option the tool refuses, else 0 whatever happened to each
// file. Once a signal stopped the batch (Host::pending_signal), the process should end by it.
int run_batch(Host& host, const CommandLine& command_line);

}  // namespace vorma

#endif  // VORMA_DRIVER_BATCH_H_
