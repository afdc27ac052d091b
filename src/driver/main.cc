// SPDX-License-Identifier: Apache-2.0
#include "driver/batch.h"
#include "host/host.h"

// When a signal stopped the run, exit_by_signal is called with it before the batch's status would
// be returned.
int main(int argc, char** argv) {
  vorma::Host& host = vorma::platform_host();
  const int status = vorma::run_batch(host, vorma::command_line(argc, argv));
  if (host.pending_signal() != 0) vorma::exit_by_signal(host.pending_signal());
  return status;
}
