// The running service against the second round of abuse, on loopback only:
// sessions that end, changes that need a fresh sign-in, logins that a
// guesser elsewhere cannot hold up.

#include "ClientSide.h"
#include "RawHttp.h"
#include "ServiceProcess.h"
#include "server/auth/Credentials.h"

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <httplib.h>
#include <mutex>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace brevant;
using namespace brevant::server;
using namespace brevant::server::clientside;
namespace fs = std::filesystem;

namespace {

TKLEVResponse exchangeFrom(const ServiceProcess& s, const std::string& source, const TKLEVRequest& r)
{
    auto answer = roundTrip(source, s.port(), "/Action?" + encodeRequest(r), 60);
    EXPECT_EQ(statusOf(answer), 200) << answer;
    if (statusOf(answer) != 200)
        return {};
    return readAnswer(bodyOf(answer));
}

TKLEVRequest registered(const ServiceProcess& service, const std::string& user, const std::string& source)
{
    TKLEVRequest r;
    r.statuscd = code::Register;
    r.userprofile = TUserProfile { "", "Ann", "Lee", user, "secret", 1 };
    auto a = exchangeFrom(service, source, r);
    EXPECT_EQ(a.statuscd, code::Registered) << a.messagetext;
    r.userprofile.guid = a.guid;
    return r;
}

std::string outboxText(const ServiceProcess& service)
{
    std::string all;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(service.dataDir() / "outbox", ec)) {
        std::ifstream f(e.path(), std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        all += s.str();
    }
    return all;
}

TEST(Abuse, LoggingOutEndsTheSessionOnTheService)
{
    ServiceProcess service;
    auto r = registered(service, "out@x.org", "127.0.0.1");
    TKLEVRequest logout = r;
    logout.statuscd = code::Logout;
    EXPECT_EQ(exchangeFrom(service, "127.0.0.1", logout).statuscd, code::Logout);
    // The token a thief copied works no more.
    TKLEVRequest refresh = r;
    refresh.statuscd = code::Refresh;
    auto a = exchangeFrom(service, "127.0.0.9", refresh);
    EXPECT_EQ(a.statuscd, code::Failed);
    EXPECT_NE(a.messagetext.find("Please log in again"), std::string::npos) << a.messagetext;
    // A second logout, or one of a token never issued, is answered the same.
    EXPECT_EQ(exchangeFrom(service, "127.0.0.1", logout).statuscd, code::Logout);
}

TEST(Abuse, PasswordAndUserNameChangeOnlySoonAfterALoginAndTheOldAddressHearsOfIt)
{
    ServiceProcess service({ "--fresh-sign-in-seconds", "3" });
    auto r = registered(service, "fresh@x.org", "127.0.0.1");
    // The service keeps whole seconds: past the window by more than one.
    std::this_thread::sleep_for(std::chrono::milliseconds(4500));
    TKLEVRequest change = r;
    change.statuscd = code::UpdateDetails;
    change.userprofile.password = "stolen";
    auto refused = exchangeFrom(service, "127.0.0.1", change);
    EXPECT_NE(refused.messagetext.find("please log out and log in again"), std::string::npos)
        << refused.messagetext;
    change.userprofile.password = "secret";
    change.userprofile.username = "thief@x.org";
    refused = exchangeFrom(service, "127.0.0.1", change);
    EXPECT_NE(refused.messagetext.find("please log out and log in again"), std::string::npos)
        << refused.messagetext;
    // Other details still change, with the password the tool always sends.
    change.userprofile.username = "fresh@x.org";
    change.userprofile.firstname = "Annie";
    EXPECT_EQ(exchangeFrom(service, "127.0.0.1", change).messagetext, "Your details have been updated.");
    EXPECT_EQ(outboxText(service).find("were changed"), std::string::npos);

    // Right after a login with the password, both may change.
    TKLEVRequest login = r;
    login.statuscd = code::Login;
    login.userprofile.guid.clear();
    auto in = exchangeFrom(service, "127.0.0.1", login);
    ASSERT_EQ(in.statuscd, code::LoggedIn) << in.messagetext;
    change.userprofile.guid = in.guid;
    change.userprofile.password = "newsecret";
    change.userprofile.username = "fresh2@x.org";
    EXPECT_EQ(exchangeFrom(service, "127.0.0.1", change).messagetext, "Your details have been updated.");
    auto mail = outboxText(service);
    EXPECT_NE(mail.find("To: fresh@x.org"), std::string::npos) << mail;
    EXPECT_NE(mail.find("Subject: Your Brevant account details were changed"), std::string::npos) << mail;
}

TEST(Abuse, GuessesFromElsewhereDoNotHoldUpTheOwnersAddress)
{
    ServiceProcess service(
        { "--login-free-failures", "2", "--login-delay-ms", "5000", "--login-max-wait-ms", "1000" });
    TKLEVRequest owner = registered(service, "owner@x.org", "127.0.0.1");
    owner.statuscd = code::Login;
    owner.userprofile.guid.clear();
    ASSERT_EQ(exchangeFrom(service, "127.0.0.1", owner).statuscd, code::LoggedIn);
    // Wrong passwords from other addresses, until the name's next turn is
    // too far away for a new address.
    TKLEVRequest guess = owner;
    guess.userprofile.password = "wrong";
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(exchangeFrom(service, "127.0.0." + std::to_string(20 + i), guess).messagetext,
            "The user name or password is incorrect.");
    guess.userprofile.password = "secret";
    EXPECT_NE(exchangeFrom(service, "127.0.0.30", guess).messagetext.find("too many failed logins"),
        std::string::npos);
    // The address the owner signed in from before is let through.
    auto a = exchangeFrom(service, "127.0.0.1", owner);
    EXPECT_EQ(a.statuscd, code::LoggedIn) << a.messagetext;
}

// A raw GET with the Host header given; the whole answer.
std::string getWithHost(int port, const std::string& target, const std::string& host)
{
    int fd = connectFrom("127.0.0.1", port);
    if (fd < 0)
        return {};
    std::string request = "GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n";
    [[maybe_unused]] auto sent = ::write(fd, request.data(), request.size());
    std::string answer;
    char buf[4096];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;)
        answer.append(buf, static_cast<size_t>(n));
    ::close(fd);
    return answer;
}

TEST(Abuse, OnlyNamesOfTheServiceAreAnsweredInTheHostHeader)
{
    ServiceProcess service(
        { "--public-url", "https://reports.example.org", "--allowed-host", "brevant.lan" });
    const std::string port = std::to_string(service.port());
    struct Case
    {
        std::string host;
        int status;
    };
    for (const Case& c : { Case { "127.0.0.1:" + port, 404 }, Case { "localhost:" + port, 404 },
             Case { "[::1]:" + port, 404 }, Case { "reports.example.org", 404 }, Case { "BREVANT.LAN.", 404 },
             Case { "rebound.attacker.example:" + port, 421 }, Case { "127.0.0.1.attacker.example", 421 },
             Case { "reports.example.org.attacker.example", 421 } }) {
        EXPECT_EQ(statusOf(getWithHost(service.port(), "/nothing", c.host)), c.status) << c.host;
    }
    // The action paths too: a rebound name learns nothing, signs nobody up.
    TKLEVRequest r;
    r.statuscd = code::Register;
    r.userprofile = TUserProfile { "", "Eve", "Lee", "eve@x.org", "secret", 0 };
    EXPECT_EQ(
        statusOf(getWithHost(service.port(), "/Action?" + encodeRequest(r), "rebound.attacker.example")),
        421);
    EXPECT_EQ(statusOf(getWithHost(service.port(), "/Action?" + encodeRequest(r), "127.0.0.1:" + port)), 200);
}

// The service's exit code and output when started with args.
std::pair<int, std::string> runService(const std::vector<std::string>& extra)
{
    const char* bin = std::getenv("BREVANT_BIN_DIR");
    std::string command = (fs::path(bin ? bin : ".") / "brevant-report-service").string();
    for (const auto& a : extra)
        command += " " + a;
    FILE* p = ::popen((command + " 2>&1").c_str(), "r");
    std::string out;
    char buf[512];
    while (p && std::fgets(buf, sizeof buf, p))
        out += buf;
    int status = p ? ::pclose(p) : -1;
    return { WIFEXITED(status) ? WEXITSTATUS(status) : -1, out };
}

TEST(Abuse, RootIsRefusedUnlessAllowed)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root: the refusal is of a service started as root";
    fs::path dir = fs::temp_directory_path() / ("brevant-root-" + randomToken());
    auto [code, out] = runService({ "--listen", "127.0.0.1:0", "--data", dir.string() });
    EXPECT_EQ(code, 2);
    EXPECT_NE(out.find("refusing to run as root"), std::string::npos) << out;
    EXPECT_NE(out.find("--allow-root"), std::string::npos) << out;
    EXPECT_FALSE(fs::exists(dir / "brevant.db"));
    fs::remove_all(dir);
}

// The environment of every process below pid.
std::string childEnvironments(pid_t pid)
{
    std::string all;
    for (const auto& e : fs::directory_iterator("/proc")) {
        std::ifstream stat(e.path() / "stat");
        std::string line;
        if (!std::getline(stat, line))
            continue;
        auto close = line.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream rest(line.substr(close + 2));
        std::string state;
        pid_t parent = 0;
        rest >> state >> parent;
        if (parent != pid)
            continue;
        std::ifstream env(e.path() / "environ", std::ios::binary);
        std::stringstream s;
        s << env.rdbuf();
        all += s.str() + childEnvironments(std::atoi(e.path().filename().c_str()));
    }
    return all;
}

TEST(Abuse, TheSmtpPasswordIsNotInheritedByTheCaptureEngine)
{
    ::setenv("BREVANT_SMTP_PASSWORD", "hunter2-secret", 1);
    ServiceProcess service;
    ::unsetenv("BREVANT_SMTP_PASSWORD");
    // A capture starts the engine's processes.
    httplib::Server page;
    page.Get(".*", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<html><body>A page</body></html>", "text/html");
    });
    const int pagePort = page.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { page.listen_after_bind(); });
    auto r = registered(service, "smtp@x.org", "127.0.0.1");
    r.statuscd = code::AddPage;
    r.reportname = "Env";
    r.addpageurl = urlEncode("http://127.0.0.1:" + std::to_string(pagePort) + "/p.html");
    r.imageguid = randomGuid();
    r.requestwebsiteid = 0;
    EXPECT_EQ(service.exchange(r).statuscd, code::AddPage);
    std::string environments;
    for (int i = 0; i < 100 && environments.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        environments = childEnvironments(service.pid());
    }
    page.stop();
    serving.join();
    ASSERT_FALSE(environments.empty()) << "the capture engine started no process";
    EXPECT_EQ(environments.find("hunter2-secret"), std::string::npos);
}

TEST(Abuse, RegistrationsPerAddressAreLimitedBeforeAnyHashing)
{
    ServiceProcess service({ "--registrations-per-hour", "3" });
    for (int i = 0; i < 3; ++i)
        registered(service, "flood" + std::to_string(i) + "@x.org", "127.0.0.40");
    TKLEVRequest r;
    r.statuscd = code::Register;
    r.userprofile = TUserProfile { "", "Eve", "Lee", "flood9@x.org", "secret", 0 };
    auto refused = exchangeFrom(service, "127.0.0.40", r);
    EXPECT_EQ(refused.statuscd, code::RegisterRefused);
    EXPECT_NE(refused.messagetext.find("Too many accounts have been registered from your address"),
        std::string::npos)
        << refused.messagetext;
    // Another address is not held up, and logins from the flooded one go on.
    EXPECT_EQ(exchangeFrom(service, "127.0.0.41", r).statuscd, code::Registered);
    r.statuscd = code::Login;
    EXPECT_EQ(exchangeFrom(service, "127.0.0.40", r).statuscd, code::LoggedIn);
}

// An SMTP server on loopback that turns the first connection away ("try
// later") and takes the messages of the next ones.
class BusyThenWillingSmtp
{
public:
    BusyThenWillingSmtp()
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
        ::listen(fd_, 8);
        thread_ = std::thread([this] { serve(); });
    }
    ~BusyThenWillingSmtp()
    {
        ::shutdown(fd_, SHUT_RDWR);
        thread_.join();
        ::close(fd_);
    }
    std::string received()
    {
        std::lock_guard lock(m_);
        return data_;
    }
    int port = 0;

private:
    void serve()
    {
        for (int connection = 0;; ++connection) {
            int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0)
                return;
            auto say
                = [c](const std::string& s) { [[maybe_unused]] auto n = ::write(c, s.data(), s.size()); };
            if (connection == 0) {
                say("421 too busy, try later\r\n");
                ::close(c);
                continue;
            }
            say("220 sink ESMTP\r\n");
            std::string buffer;
            bool inData = false;
            char chunk[4096];
            for (ssize_t n; (n = ::read(c, chunk, sizeof chunk)) > 0;) {
                buffer.append(chunk, static_cast<size_t>(n));
                if (inData) {
                    auto end = buffer.find("\r\n.\r\n");
                    if (end == std::string::npos)
                        continue;
                    {
                        std::lock_guard lock(m_);
                        data_ += buffer.substr(0, end + 2);
                    }
                    buffer.erase(0, end + 5);
                    inData = false;
                    say("250 queued\r\n");
                }
                for (size_t eol; !inData && (eol = buffer.find("\r\n")) != std::string::npos;) {
                    std::string line = buffer.substr(0, eol);
                    buffer.erase(0, eol + 2);
                    if (line == "DATA") {
                        say("354 go on\r\n");
                        inData = true;
                    } else if (line == "QUIT") {
                        say("221 bye\r\n");
                    } else {
                        say(line.rfind("EHLO", 0) == 0 ? "250 sink\r\n" : "250 ok\r\n");
                    }
                }
            }
            ::close(c);
        }
    }
    int fd_ = -1;
    std::thread thread_;
    std::mutex m_;
    std::string data_;
};

TEST(Abuse, ARemindersAnswerNeitherWaitsForNorShowsTheMailServer)
{
    BusyThenWillingSmtp smtp;
    ServiceProcess service({ "--smtp", "smtp://127.0.0.1:" + std::to_string(smtp.port) });
    registered(service, "mail@x.org", "127.0.0.1");
    TKLEVRequest r;
    r.statuscd = code::Reminder;
    for (const char* user : { "mail@x.org", "nobody@x.org" }) {
        r.userprofile.username = user;
        auto a = exchangeFrom(service, "127.0.0.1", r);
        EXPECT_EQ(a.statuscd, code::ReminderSent) << a.messagetext;
        EXPECT_EQ(a.messagetext,
            std::string("If ") + user
                + " is the user name of an account, a password reminder has been sent to it.");
    }
    // Turned away once, the mail is sent again and arrives.
    for (int i = 0; i < 150 && smtp.received().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_NE(smtp.received().find("Subject: Your Brevant password reminder"), std::string::npos)
        << smtp.received();
}

} // namespace
