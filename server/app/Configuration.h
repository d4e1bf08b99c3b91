#pragma once

// What the service's command line sets: where it listens and keeps its
// files, how it sends mail, and the limits it holds out with.

#include "server/http/HttpFront.h"
#include "server/mail/Mailer.h"
#include "server/service/ReportService.h"

#include <string>

namespace brevant::server {

struct Configuration
{
    std::string listen = "127.0.0.1:8080";
    std::string db, data, outbox;
    MailSettings mail;
    int captureTimeout = 60;
    FrontOptions front;
    ServiceOptions options;
    bool allowPrivateCaptures = false;
    // Run even as root (the capture engine then has no sandbox).
    bool allowRoot = false;
    bool noCaptures = false;
    bool captureWorker = false;
    int captureLease = 30;
    bool migrateOnly = false;
    std::string importSqlite;

    // The parts of listen; false when it is not ADDR:PORT.
    bool listenHostPort(std::string& host, int& port) const;
};

extern const char* const kUsage;

// Reads the command line into configuration. Returns -1 to go on, or the
// exit code of a run that ends here (help asked for: 0, a wrong option: 2),
// having printed what it had to.
int readCommandLine(int argc, char** argv, Configuration& configuration);

} // namespace brevant::server
