#pragma once

#include "server/app/Configuration.h"

namespace brevant::server {

// Runs the service: store, capture worker and HTTP front, until SIGINT or
// SIGTERM. Returns the process's exit code.
int serve(Configuration configuration, int argc, char** argv);

} // namespace brevant::server
