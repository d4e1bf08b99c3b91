#pragma once

// What the service benchmarks set up alike: a service over a fresh store on
// disk, an HTTP front that lets one address send everything, and clients that
// send refresh requests the way the tool does.

#include "server/http/HttpFront.h"
#include "server/mail/Mailer.h"
#include "server/service/ReportService.h"
#include "server/storage/Store.h"
#include "service/KLEVRecords.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace brevant::bench {

// A service over a fresh store in a temporary folder, removed with the object:
// a SQLite file there, or the database db names (postgresql://...).
struct ServiceOnDisk
{
    ServiceOnDisk(const std::string& folderPrefix, server::ServiceOptions options,
        server::Durability durability = server::Durability::Full, const std::string& db = {});
    ~ServiceOnDisk();
    ServiceOnDisk(const ServiceOnDisk&) = delete;
    ServiceOnDisk& operator=(const ServiceOnDisk&) = delete;

    // Registers an account with the password "secret"; the request that did
    // it, now carrying the account's guid, speaks for the account afterwards.
    TKLEVRequest registerAccount(
        const std::string& first, const std::string& last, const std::string& username);

    std::filesystem::path dir;
    std::unique_ptr<server::Store> store;
    std::unique_ptr<server::Mailer> mailer;
    std::unique_ptr<server::ReportService> service;
};

// A big account: 10,000 searches of two databases each and 1,000 one-page
// reports. With captures, the pages are spread over the five databases and
// every one is captured (133 KB each, 133 MB in all), so that nothing waits
// for the capture engine.
void FillBigAccount(server::Store& store, int64_t account, bool withCaptures);

// Every client of a benchmark comes from one address: no per-address limits.
server::FrontOptions WithoutAddressLimits();

// The address of a refresh request for an account, encoded as the tool sends it.
std::string RefreshTarget(const TKLEVRequest& account);

struct ClientsRun
{
    double seconds = 0;
    std::vector<double> latenciesMs; // ascending
    int failures = 0;

    double percentileMs(double p) const;
};

// Each of `clients` threads sends `perClient` GET requests for the target,
// one connection each as the tool makes them; a failed request or an answer
// shorter than minBody bytes counts as a failure.
ClientsRun RunClients(int port, const std::string& target, int clients, int perClient, std::size_t minBody);

} // namespace brevant::bench
