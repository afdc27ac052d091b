// The batch loop: the command line, the search, and one conversion per file found.
#ifndef VORMA_DRIVER_BATCH_H_
#define VORMA_DRIVER_BATCH_H_

#include "host/host.h"

namespace vorma {

// Runs the tool for `command_line` on `host`: prints the banner, then the usage text if no
// pattern is given (or the first argument is --help; --version prints only the banner), else
// converts every file the pattern matches. The first argument is the pattern. Where the shell
// expands wildcards, a first argument without one followed by more arguments is a pattern the
// shell has expanded already, and each argument is a pattern in turn. Last, each directory in
// which a file was converted is synced once, interrupted or not.
//
// Returns the number of the signal that stopped the batch (the process should then end by it),
// or 0: the tool's exit status is 0 whatever happened to each file.
int run_batch(Host& host, const CommandLine& command_line);

}  // namespace vorma

#endif  // VORMA_DRIVER_BATCH_H_
