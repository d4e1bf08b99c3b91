#pragma once

#include "server/app/Configuration.h"

namespace brevant::server {

// --migrate and --import-sqlite: work on the database alone, then exit.
// Returns the process's exit code; -1 when the command line asks for neither.
int runMaintenance(const Configuration& configuration);

} // namespace brevant::server
