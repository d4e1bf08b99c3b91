#pragma once

// Outgoing e-mail: through SMTP (libcurl) when a server is configured, else
// as .eml files in an outbox folder that a user or a test can read.

#include <mutex>
#include <string>
#include <vector>

namespace brevant::server {

struct MailAttachment
{
    std::string fileName;
    std::string mimeType;
    std::string bytes;
};

struct MailMessage
{
    std::string to;
    std::string subject;
    std::string body; // UTF-8 plain text
    std::vector<MailAttachment> attachments;
};

struct MailSettings
{
    std::string smtpUrl; // e.g. smtp://mail.example.com:25; empty: outbox
    std::string smtpUser;
    std::string smtpPassword;
    std::string outboxDir;
    std::string from = "Brevant Report Service <reports@localhost>";
};

struct MailResult
{
    bool ok = false;
    std::string where; // the .eml path, or the SMTP server
    std::string error;
};

class Mailer
{
public:
    explicit Mailer(MailSettings settings);
    MailResult send(const MailMessage& message);

    // The RFC 5322 text of a message (CRLF line ends, base64 parts).
    static std::string compose(const MailMessage& message, const std::string& from, const std::string& date,
        const std::string& boundary);

    const MailSettings& settings() const { return settings_; }

private:
    MailSettings settings_;
    std::mutex outboxMutex_;
};

// Strips line breaks, so a value cannot add header lines.
std::string headerSafe(const std::string& value);

} // namespace brevant::server
