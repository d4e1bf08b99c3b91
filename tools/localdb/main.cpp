// brevant-local-databases: serves stand-ins for the five patent databases on
// a loopback address, so that the tool's searches can be tried offline.

#include "LocalDatabases.h"

#include <httplib.h>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>

namespace {

constexpr const char* usage = R"(Usage: brevant-local-databases [--listen HOST:PORT] [--print-env]

Serves plausible result lists and full-text pages for the five patent
databases (USPTO granted patents and applications, EspaceNet, WIPO, Google
Patents) on the paths the tool's searches use.

Options:
  --listen HOST:PORT  where to listen (default 127.0.0.2:8090; use a loopback
                      address other than the report service's, whose pages
                      the tool treats as the maker's own)
  --print-env         print the settings that point the tool here, one
                      NAME=value a line, and exit
  --help              show this text

Exit status: 0 on success, 1 when the address cannot be listened on, 2 for a
bad option.
)";

httplib::Server* running = nullptr;

void stop(int)
{
    if (running)
        running->stop();
}

} // namespace

int main(int argc, char** argv)
{
    std::string listen = "127.0.0.2:8090";
    bool printEnv = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help") {
            std::cout << usage;
            return 0;
        }
        if (arg == "--print-env") {
            printEnv = true;
        } else if (arg == "--listen" && i + 1 < argc) {
            listen = argv[++i];
        } else {
            std::cerr << "brevant-local-databases: unknown or incomplete option " << arg << "\n\n" << usage;
            return 2;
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
    const std::string base = "http://" + listen;
    if (printEnv) {
        for (const std::string& line : brevant::localdb::environmentFor(base))
            std::cout << line << '\n';
        return 0;
    }

    httplib::Server server;
    brevant::localdb::addRoutes(server, base);
    if (!server.bind_to_port(host, port)) {
        std::cerr << "brevant-local-databases: cannot listen on " << listen << '\n';
        return 1;
    }
    running = &server;
    std::signal(SIGINT, stop);
    std::signal(SIGTERM, stop);
    std::cout << "Patent databases on " << base << std::endl;
    server.listen_after_bind();
    return 0;
}
