// ReportService: printed reports - drawn to a file for download or attached to mail.

#include "server/service/ReportService.h"

#include "server/auth/Credentials.h"
#include "server/service/ServiceText.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace brevant::server {

using namespace detail;

std::optional<std::string> ReportService::reportFile(const std::string& token) const
{
    // A braced GUID and nothing else: the name never leaves the folder.
    static constexpr std::string_view kForm = "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}";
    if (token.size() != kForm.size())
        return std::nullopt;
    for (std::size_t i = 0; i < kForm.size(); ++i) {
        const char c = token[i];
        const bool hex = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
        if (kForm[i] == 'X' ? !hex : c != kForm[i])
            return std::nullopt;
    }
    auto path = std::filesystem::path(options_.reportsDir) / (token + ".pdf");
    std::error_code ec;
    if (std::filesystem::is_regular_file(path, ec))
        return path.string();
    // Printed by another instance on the same database: its copy is kept
    // there, and this instance keeps one on disk from then on.
    std::optional<std::string> kept;
    try {
        kept = store_.reportFile(token);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!kept)
        return std::nullopt;
    std::filesystem::create_directories(options_.reportsDir, ec);
    auto part = path;
    part += "." + randomToken() + ".part";
    {
        std::ofstream out(part, std::ios::binary);
        out.write(kept->data(), static_cast<std::streamsize>(kept->size()));
        if (!out.flush()) {
            std::filesystem::remove(part, ec);
            return std::nullopt;
        }
    }
    std::filesystem::rename(part, path, ec);
    if (ec) {
        std::filesystem::remove(part, ec);
        return std::nullopt;
    }
    return path.string();
}

bool ReportService::renderReport(
    const Account& a, const std::string& name, const std::string& path, std::string& error)
{
    auto report = store_.reportByName(a.id, trimmed(name));
    if (!report) {
        error = "There is no report named " + inQuotes(trimmed(name)) + ".";
        return false;
    }
    if (!composer_) {
        error = "This service cannot produce report documents.";
        return false;
    }
    std::string owner = a.firstname + (a.firstname.empty() || a.lastname.empty() ? "" : " ") + a.lastname;
    ReportPdfInput input { report->name, report->date, store_.reportPages(report->id),
        [this](int64_t pageId) { return store_.captureOf(pageId); }, owner.empty() ? a.username : owner };
    std::string why;
    if (composer_->compose(input, path, why))
        return true;
    std::error_code ec;
    std::filesystem::remove(path, ec);
    error = "The report " + inQuotes(report->name) + " could not be produced: " + why;
    return false;
}

void ReportService::removeOldDownloads()
{
    store_.removeReportFiles(now() - options_.downloadSeconds);
    // A printed report is fetched right after it is made; keep a day's worth
    // so that the folder does not grow without end.
    std::error_code ec;
    auto cutoff
        = std::filesystem::file_time_type::clock::now() - std::chrono::seconds(options_.downloadSeconds);
    for (const auto& e : std::filesystem::directory_iterator(options_.reportsDir, ec)) {
        std::error_code fileEc;
        // Half-drawn documents a stopped service left behind go the same way.
        const auto ext = e.path().extension();
        if ((ext == ".pdf" || ext == ".part") && e.last_write_time(fileEc) < cutoff && !fileEc)
            std::filesystem::remove(e.path(), fileEc);
    }
}

TKLEVResponse ReportService::printReport(const TKLEVRequest& r, const Account& a, const RequestContext& c)
{
    // Named after a braced GUID, as the tool names its own copies. Drawn
    // under another name and renamed when whole, so that a download never
    // finds half a document.
    std::string token = randomGuid();
    std::error_code ec;
    std::filesystem::create_directories(options_.reportsDir, ec);
    removeOldDownloads();
    auto path = std::filesystem::path(options_.reportsDir) / (token + ".pdf");
    auto drawing = path;
    drawing += ".part";
    std::string error;
    if (!renderReport(a, r.reportname, drawing.string(), error))
        return refusal(code::Failed, error);
    // Kept in the database too, so that the download works on whichever
    // instance the link reaches.
    std::string pdf;
    {
        std::ifstream f(drawing, std::ios::binary);
        pdf.assign(std::istreambuf_iterator<char>(f), {});
        if (f.bad() || pdf.empty()) {
            std::filesystem::remove(drawing, ec);
            return refusal(code::Failed, "The report could not be stored for download.");
        }
    }
    store_.keepReportFile(token, a.id, now(), pdf);
    std::filesystem::rename(drawing, path, ec);
    if (ec) {
        std::filesystem::remove(drawing, ec);
        return refusal(code::Failed, "The report could not be stored for download.");
    }
    auto answer
        = signedIn(code::PrintReport, "Your report " + inQuotes(trimmed(r.reportname)) + " is ready.", a, r);
    answer.ReportDownloadPath = c.baseUrl + "/reports/" + token + ".pdf";
    return answer;
}

TKLEVResponse ReportService::emailReport(const TKLEVRequest& r, const Account& a)
{
    std::error_code ec;
    std::filesystem::create_directories(options_.reportsDir, ec);
    auto drawing = std::filesystem::path(options_.reportsDir) / (randomGuid() + ".mail.part");
    std::string error, pdf;
    bool drawn = renderReport(a, r.reportname, drawing.string(), error);
    if (drawn) {
        std::ifstream f(drawing, std::ios::binary);
        pdf.assign(std::istreambuf_iterator<char>(f), {});
        drawn = !f.bad() && !pdf.empty();
        if (!drawn)
            error = "The report " + inQuotes(trimmed(r.reportname)) + " could not be read back.";
    }
    std::filesystem::remove(drawing, ec);
    if (!drawn)
        return refusal(code::EmailReport, error);
    std::string name = trimmed(r.reportname);
    MailMessage m;
    m.to = a.username;
    m.subject = "Brevant report: " + name;
    m.body = "Dear " + a.firstname + ",\r\n\r\nYour report " + inQuotes(name) + " is attached.\r\n";
    std::string fileName = name;
    for (char& ch : fileName)
        if (ch == '/' || ch == '\\' || static_cast<unsigned char>(ch) < 0x20)
            ch = '_';
    m.attachments.push_back(MailAttachment { fileName + ".pdf", "application/pdf", std::move(pdf) });
    auto sent = mail_.enqueue(m);
    if (!sent.ok)
        return refusal(
            code::EmailReport, "The report " + inQuotes(name) + " could not be e-mailed: " + sent.error);
    std::string text = "The report " + inQuotes(name) + " has been e-mailed to " + a.username + ".";
    if (mail_.settings().smtpUrl.empty())
        text += kOutboxNote;
    return signedIn(code::EmailReport, text, a, r);
}

} // namespace brevant::server
