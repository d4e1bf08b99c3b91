// brevant-local-databases: serves stand-ins for the five patent databases on
// a loopback address (or five), so that the tool's searches can be tried
// offline.

#include "LocalDatabases.h"

#include <httplib.h>

#include <pthread.h>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

// Printed whole: on standard output by --help, and on standard error after an option error.
constexpr const char* usage
    = R"(Usage: brevant-local-databases [--listen HOST:PORT] [--five-addresses] [--print-env]

Serves plausible result lists and full-text pages for the five patent
databases (USPTO granted patents and applications, EspaceNet, WIPO, Google
Patents) on the paths the tool's searches use, in both database profiles:
the classic search pages and pages shaped like today's (Patent Public
Search, Espacenet, PATENTSCOPE, Google Patents).

Options:
  --listen HOST:PORT  where to listen (default 127.0.0.2:8090; use a loopback
                      address other than the report service's, whose pages
                      the tool treats as the maker's own)
  --five-addresses    serve each database from a loopback address of its
                      own, HOST and the four after it, all on PORT: by
                      default 127.0.0.2 USPTO, .3 EspaceNet, .4 WIPO,
                      .5 Google Patents, .6 USPTO applications (the current
                      profile's Patent Public Search is .2 for both USPTO
                      databases), so that the browser engine sees five sites
  --print-env         print the settings that point the tool here, one
                      NAME=value a line, and exit
  --help              show this text

Exit status: 0 on success, 1 when an address cannot be listened on, 2 for a
bad option.
)";

// Each bad option writes one message and then the full usage text to standard error, and gives the
// exit status 2 for main to return.
int usageError(const std::string& message)
{
    std::cerr << "brevant-local-databases: " << message << "\n\n" << usage;
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    // These are the defaults when --listen is absent. A later --listen replaces an earlier one,
    // because each assignment overwrites the last.
    std::string listen = "127.0.0.2:8090";
    bool printEnv = false;
    bool five = false;
    // Options are acted on in the order they are met, so --help prints the usage only if it comes
    // before any bad option.
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help") {
            std::cout << usage;
            return 0;
        }
        if (arg == "--print-env") {
            printEnv = true;
        } else if (arg == "--five-addresses") {
            five = true;
        } else if (arg == "--listen" && i + 1 < argc) {
            listen = argv[++i];
        } else {
            return usageError("unknown or incomplete option " + std::string(arg));
        }
    }
    const std::size_t colon = listen.rfind(':');
    const std::string host = listen.substr(0, colon);
    int port = 0;
    if (colon != std::string::npos)
        port = std::atoi(listen.c_str() + colon + 1);
    if (colon == std::string::npos || host.empty() || port < 1 || port > 65535) {
        std::cerr << "brevant-local-databases: --listen needs HOST:PORT, not " << listen << '\n';
        return 2;
    }
    // bases lists every address to serve: just base by default, or the five from fiveAddresses.
    // All of them share the one parsed port.
    const std::string base = "http://" + listen;
    std::vector<std::string> bases { base };
    std::optional<brevant::localdb::DatabaseBases> each;
    if (five) {
        each = brevant::localdb::fiveAddresses(host, port);
        if (!each) {
            std::cerr << "brevant-local-databases: --five-addresses needs an IPv4 loopback address with "
                         "four more after it in 127.0.0.0/8, not "
                      << host << '\n';
            return 2;
        }
        bases.assign(each->begin(), each->end());
    }
    // --print-env prints the settings for the chosen layout and exits before any socket is bound.
    if (printEnv) {
        for (const std::string& line :
            each ? brevant::localdb::environmentFor(*each) : brevant::localdb::environmentFor(base))
            std::cout << line << '\n';
        return 0;
    }

    // Signals are taken by the main thread alone, which then stops the
    // servers; the serving threads inherit the blocked mask.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    // Every server is bound before any of them starts serving, so a failed bind exits with status
    // 1 while no thread is running. Each server gets its own base, so its image links point at its
    // own address.
    std::vector<std::unique_ptr<httplib::Server>> servers;
    for (const std::string& at : bases) {
        auto server = std::make_unique<httplib::Server>();
        brevant::localdb::addRoutes(*server, at);
        const std::string hostPort = at.substr(at.find("://") + 3);
        const std::size_t c = hostPort.rfind(':');
        if (!server->bind_to_port(hostPort.substr(0, c), port)) {
            std::cerr << "brevant-local-databases: cannot listen on " << hostPort << '\n';
            return 1;
        }
        servers.push_back(std::move(server));
    }
    std::vector<std::thread> threads;
    for (auto& server : servers)
        threads.emplace_back([s = server.get()] { s->listen_after_bind(); });
    std::cout << "Patent databases on";
    for (const std::string& at : bases)
        std::cout << ' ' << at;
    // endl flushes the line, so a script that waits for it knows every address is already bound.
    std::cout << std::endl;

    int signal = 0;
    // This blocks until SIGINT or SIGTERM arrives. stop then makes each listen_after_bind return,
    // so the joins finish and main exits with 0.
    sigwait(&signals, &signal);
    for (auto& server : servers)
        server->stop();
    for (std::thread& t : threads)
        t.join();
    return 0;
}
