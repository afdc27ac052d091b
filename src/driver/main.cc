#include "driver/batch.h"
#include "host/host.h"

int main(int argc, char** argv) {
  vorma::Host& host = vorma::platform_host();
  const int signal_number = vorma::run_batch(host, vorma::command_line(argc, argv));
  if (signal_number != 0) vorma::exit_by_signal(signal_number);
  return 0;
}
