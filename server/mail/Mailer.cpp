#include "server/mail/Mailer.h"

#include "server/auth/Credentials.h"

#include <cstring>
#include <ctime>
#include <curl/curl.h>
#include <filesystem>
#include <fstream>
#include <sodium.h>

namespace brevant::server {

namespace {

std::string base64Lines(const std::string& bytes)
{
    if (bytes.empty())
        return "\r\n";
    size_t len = sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    std::string b64(len, '\0');
    sodium_bin2base64(b64.data(), len, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
        sodium_base64_VARIANT_ORIGINAL);
    b64.resize(std::strlen(b64.c_str()));
    std::string out;
    for (size_t i = 0; i < b64.size(); i += 76) {
        out += b64.substr(i, 76);
        out += "\r\n";
    }
    return out;
}

std::string encodedWord(const std::string& text)
{
    bool ascii = true;
    for (unsigned char c : text)
        ascii = ascii && c < 0x80;
    if (ascii)
        return text;
    std::string b = base64Lines(text);
    std::string joined;
    for (char c : b)
        if (c != '\r' && c != '\n')
            joined += c;
    return "=?UTF-8?B?" + joined + "?=";
}

std::string addressOnly(const std::string& from)
{
    auto lt = from.find('<');
    auto gt = from.find('>', lt == std::string::npos ? 0 : lt);
    if (lt != std::string::npos && gt != std::string::npos)
        return from.substr(lt, gt - lt + 1);
    return "<" + from + ">";
}

struct Upload
{
    const std::string* text;
    size_t pos = 0;
};

size_t readUpload(char* buf, size_t size, size_t n, void* user)
{
    auto* u = static_cast<Upload*>(user);
    size_t left = u->text->size() - u->pos;
    size_t take = std::min(left, size * n);
    std::memcpy(buf, u->text->data() + u->pos, take);
    u->pos += take;
    return take;
}

std::string rfc5322Date()
{
    std::time_t now = std::time(nullptr);
    std::tm tm {};
    gmtime_r(&now, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S +0000", &tm);
    return buf;
}

} // namespace

std::string headerSafe(const std::string& value)
{
    std::string out;
    for (char c : value)
        if (c != '\r' && c != '\n')
            out += c;
    return out;
}

Mailer::Mailer(MailSettings settings)
    : settings_(std::move(settings))
{ }

std::string Mailer::compose(
    const MailMessage& m, const std::string& from, const std::string& date, const std::string& boundary)
{
    std::string s;
    s += "From: " + headerSafe(from) + "\r\n";
    s += "To: " + headerSafe(m.to) + "\r\n";
    s += "Subject: " + encodedWord(headerSafe(m.subject)) + "\r\n";
    s += "Date: " + date + "\r\n";
    s += "MIME-Version: 1.0\r\n";
    s += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n";
    s += "--" + boundary + "\r\n";
    s += "Content-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: base64\r\n\r\n";
    s += base64Lines(m.body);
    for (const auto& a : m.attachments) {
        std::string name = headerSafe(a.fileName);
        for (char& c : name)
            if (c == '"' || c == '\\')
                c = '_';
        s += "--" + boundary + "\r\n";
        s += "Content-Type: " + headerSafe(a.mimeType) + "; name=\"" + name + "\"\r\n";
        s += "Content-Disposition: attachment; filename=\"" + name + "\"\r\n";
        s += "Content-Transfer-Encoding: base64\r\n\r\n";
        s += base64Lines(a.bytes);
    }
    s += "--" + boundary + "--\r\n";
    return s;
}

MailResult Mailer::send(const MailMessage& m)
{
    std::string text = compose(m, settings_.from, rfc5322Date(), "=_brevant_" + randomToken());
    MailResult r;
    if (settings_.smtpUrl.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(settings_.outboxDir, ec);
        std::lock_guard lock(outboxMutex_);
        auto path = std::filesystem::path(settings_.outboxDir) / (randomToken() + ".eml");
        std::ofstream f(path, std::ios::binary);
        f << text;
        f.close();
        if (!f) {
            r.error = "the message could not be written to " + path.string();
            return r;
        }
        r.ok = true;
        r.where = path.string();
        return r;
    }
    CURL* curl = curl_easy_init();
    if (!curl) {
        r.error = "the mail client could not be started";
        return r;
    }
    Upload up { &text };
    std::string from = addressOnly(settings_.from);
    std::string to = "<" + headerSafe(m.to) + ">";
    curl_slist* rcpt = curl_slist_append(nullptr, to.c_str());
    curl_easy_setopt(curl, CURLOPT_URL, settings_.smtpUrl.c_str());
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.c_str());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, rcpt);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, readUpload);
    curl_easy_setopt(curl, CURLOPT_READDATA, &up);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    if (!settings_.smtpUser.empty()) {
        curl_easy_setopt(curl, CURLOPT_USERNAME, settings_.smtpUser.c_str());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, settings_.smtpPassword.c_str());
    }
    CURLcode rc = curl_easy_perform(curl);
    curl_slist_free_all(rcpt);
    curl_easy_cleanup(curl);
    if (rc != CURLE_OK) {
        r.error = curl_easy_strerror(rc);
        return r;
    }
    r.ok = true;
    r.where = settings_.smtpUrl;
    return r;
}

} // namespace brevant::server
