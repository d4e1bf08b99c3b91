// brevant-report-service: the report service the tool talks to.

#include "server/app/Configuration.h"
#include "server/app/Maintenance.h"
#include "server/app/Serve.h"

int main(int argc, char** argv)
{
    using namespace brevant::server;
    Configuration configuration;
    if (int exitCode = readCommandLine(argc, argv, configuration); exitCode >= 0)
        return exitCode;
    if (int exitCode = runMaintenance(configuration); exitCode >= 0)
        return exitCode;
    return serve(std::move(configuration), argc, argv);
}
