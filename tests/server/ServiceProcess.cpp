#include "ServiceProcess.h"

#include "ClientSide.h"
#include "server/auth/Credentials.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <httplib.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace brevant::server::clientside {

namespace fs = std::filesystem;

ServiceProcess::ServiceProcess(std::vector<std::string> extraArgs, fs::path dataDir, bool publicOnly)
{
    const char* bin = std::getenv("BREVANT_BIN_DIR");
    fs::path exe = fs::path(bin ? bin : ".") / "brevant-report-service";
    ownsDataDir_ = dataDir.empty();
    dataDir_ = ownsDataDir_ ? fs::temp_directory_path() / ("brevant-svc-" + randomToken()) : dataDir;
    fs::create_directories(dataDir_);

    std::vector<std::string> args
        = { exe.string(), "--listen", "127.0.0.1:0", "--data", dataDir_.string(), "--capture-timeout", "20" };
    if (!publicOnly)
        args.push_back("--allow-private-captures");
    // Tests run as root on a fresh machine; the service says so in its log.
    if (::geteuid() == 0)
        args.push_back("--allow-root");
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    int out[2];
    if (::pipe(out) != 0)
        throw std::runtime_error("pipe failed");
    pid_ = ::fork();
    if (pid_ == 0) {
        // Gone with the test program, even when it is killed.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        std::perror("starting the report service");
        std::_Exit(127);
    }
    ::close(out[1]);
    FILE* f = ::fdopen(out[0], "r");
    char line[512];
    const std::string marker = "listening on http://127.0.0.1:";
    while (std::fgets(line, sizeof line, f)) {
        std::string l = line;
        if (auto at = l.find(marker); at != std::string::npos) {
            port_ = std::atoi(l.c_str() + at + marker.size());
            break;
        }
    }
    // Keep draining the service's output so that it never blocks on a full pipe.
    std::thread([f] {
        char buf[512];
        while (std::fgets(buf, sizeof buf, f)) { }
        std::fclose(f);
    }).detach();
    if (port_ <= 0)
        throw std::runtime_error("the report service did not start: " + exe.string());
}

ServiceProcess::~ServiceProcess()
{
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    std::error_code ec;
    if (ownsDataDir_)
        fs::remove_all(dataDir_, ec);
}

void ServiceProcess::kill9()
{
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
}

bool ServiceProcess::running()
{
    int status = 0;
    return ::waitpid(pid_, &status, WNOHANG) == 0;
}

ServiceProcess::HttpReply ServiceProcess::get(const std::string& target) const
{
    httplib::Client cli("127.0.0.1", port_);
    cli.set_url_encode(false);
    cli.set_connection_timeout(30, 0);
    cli.set_read_timeout(200, 0);
    cli.set_decompress(false);
    auto res = cli.Get(target);
    if (!res)
        return {};
    return HttpReply { res->status, res->body };
}

TKLEVResponse ServiceProcess::exchange(const TKLEVRequest& request) const
{
    std::string path = request.statuscd == code::AddPage ? "/AddPage?" : "/Action?";
    auto reply = get(path + encodeRequest(request));
    EXPECT_EQ(reply.status, 200) << reply.body;
    if (reply.status != 200)
        return {};
    return readAnswer(reply.body);
}

} // namespace brevant::server::clientside
