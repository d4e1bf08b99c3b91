#include "server/mail/Mailer.h"
#include "server/auth/Credentials.h"

#include <arpa/inet.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace brevant::server;
namespace fs = std::filesystem;

namespace {

// Just enough of an SMTP server for one message: records the envelope and
// the data.
class FakeSmtp
{
public:
    FakeSmtp()
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
        ::listen(fd_, 1);
        thread_ = std::thread([this] { serve(); });
    }
    ~FakeSmtp()
    {
        thread_.join();
        ::close(fd_);
    }

    int port = 0;
    std::string transcript;
    std::string data;

private:
    void serve()
    {
        int c = ::accept(fd_, nullptr, nullptr);
        if (c < 0)
            return;
        auto say = [c](const std::string& s) { [[maybe_unused]] auto n = ::write(c, s.data(), s.size()); };
        say("220 fake ESMTP\r\n");
        std::string buffer;
        bool inData = false;
        char chunk[4096];
        while (true) {
            auto n = ::read(c, chunk, sizeof chunk);
            if (n <= 0)
                break;
            buffer.append(chunk, static_cast<size_t>(n));
            if (inData) {
                auto end = buffer.find("\r\n.\r\n");
                if (end == std::string::npos)
                    continue;
                data = buffer.substr(0, end + 2);
                buffer.erase(0, end + 5);
                inData = false;
                say("250 queued\r\n");
            }
            size_t eol;
            while (!inData && (eol = buffer.find("\r\n")) != std::string::npos) {
                std::string line = buffer.substr(0, eol);
                buffer.erase(0, eol + 2);
                transcript += line + "\n";
                if (line.rfind("EHLO", 0) == 0 || line.rfind("HELO", 0) == 0)
                    say("250 fake\r\n");
                else if (line == "DATA") {
                    say("354 go on\r\n");
                    inData = true;
                } else if (line == "QUIT") {
                    say("221 bye\r\n");
                    ::close(c);
                    return;
                } else
                    say("250 ok\r\n");
            }
        }
        ::close(c);
    }

    int fd_;
    std::thread thread_;
};

MailMessage sample()
{
    MailMessage m;
    m.to = "ann@x.org\r\nBcc: evil@x.org";
    m.subject = "Report: Caf\xC3\xA9";
    m.body = "Hello";
    m.attachments.push_back(MailAttachment { "r.pdf", "application/pdf", "%PDF-1.4 bytes" });
    return m;
}

TEST(Mailer, SendsThroughSmtpWithoutHeaderInjection)
{
    FakeSmtp smtp;
    MailSettings s;
    s.smtpUrl = "smtp://127.0.0.1:" + std::to_string(smtp.port);
    s.from = "Service <svc@x.org>";
    Mailer mailer(s);
    auto r = mailer.send(sample());
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_NE(smtp.transcript.find("MAIL FROM:<svc@x.org>"), std::string::npos) << smtp.transcript;
    EXPECT_NE(smtp.transcript.find("RCPT TO:<ann@x.orgBcc: evil@x.org>"), std::string::npos)
        << smtp.transcript;
    EXPECT_EQ(smtp.data.find("\r\nBcc:"), std::string::npos);
    EXPECT_NE(smtp.data.find("Subject: =?UTF-8?B?"), std::string::npos);
    EXPECT_NE(smtp.data.find("filename=\"r.pdf\""), std::string::npos);
}

TEST(Mailer, ReportsAnUnreachableServer)
{
    MailSettings s;
    s.smtpUrl = "smtp://127.0.0.1:1";
    Mailer mailer(s);
    auto r = mailer.send(sample());
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.error.empty());
}

TEST(Mailer, WritesToTheOutboxWithoutSmtp)
{
    fs::path dir = fs::temp_directory_path() / ("brevant-outbox-" + randomToken());
    MailSettings s;
    s.outboxDir = (dir / "new").string();
    Mailer mailer(s);
    auto r = mailer.send(sample());
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(fs::path(r.where).parent_path(), fs::path(s.outboxDir));
    std::ifstream f(r.where, std::ios::binary);
    std::stringstream text;
    text << f.rdbuf();
    EXPECT_EQ(text.str().rfind("From: ", 0), 0u);
    EXPECT_NE(text.str().find("Content-Type: application/pdf"), std::string::npos);
    fs::remove_all(dir);

    // A folder that cannot be made is an error, not a silent loss.
    MailSettings bad;
    bad.outboxDir = "/proc/brevant-no-such-folder";
    EXPECT_FALSE(Mailer(bad).send(sample()).ok);
}

} // namespace
