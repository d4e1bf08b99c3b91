#include "reports/ReportPages.h"

#include "search/UrlEncode.h"

#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace brevant {

std::string NewGuidText()
{
    return QUuid::createUuid().toString(QUuid::WithBraces).toUpper().toStdString();
}

void SetAddPageFields(TKLEVRequest& request, const PageToAdd& page)
{
    request.patentno = page.patentNo;
    request.patenttitle = page.patentTitle;
    request.addpageurl = URLEncode(std::string_view(page.url));
    request.reportname = page.reportName;
    request.requestwebsiteid = page.websiteId;
    request.statuscd = kAddPageCode;
    request.imageguid = page.imageGuid;
}

bool IsEspaceNetTextAddable(std::u16string_view documentText)
{
    const std::u16string_view start = documentText.substr(0, 100);
    return start.find(u"Mosaics") == std::u16string_view::npos
        && start.find(u"Original document") == std::u16string_view::npos;
}

std::string PendingDateText(const CalendarDate& date, char separator)
{
    char text[32];
    std::snprintf(
        text, sizeof text, "%02d%c%02d%c%04d", date.day, separator, date.month, separator, date.year);
    return text;
}

PendingCells PendingPageRow(const TKLEVRequest& request, const CalendarDate& today)
{
    PendingCells row;
    for (std::size_t i = 0; i < kPendingFields.size(); ++i) {
        const std::string_view field = kPendingFields[i].name;
        std::string value;
        if (field == "WebsiteName")
            value = std::string(PendingWebsiteName(request.requestwebsiteid));
        else if (field == "ReportName")
            value = request.reportname;
        else if (field == "ImageGUID")
            value = request.imageguid;
        else if (field == "Status")
            value = std::string(PendingStatusText(0));
        else if (field == "Date")
            value = PendingDateText(today);
        row[i] = ListText(value);
    }
    return row;
}

std::string ReportAddress(std::string_view downloadPath, const ServiceOrigin& service)
{
    std::string address;
    address.reserve(downloadPath.size() + 16);
    for (char c : downloadPath) {
        if (c == '{')
            address += "%7b";
        else if (c == '}')
            address += "%7d";
        else
            address += c;
    }
    if (address.starts_with('/') && !address.starts_with("//"))
        address = service.base() + address;
    return address;
}

bool IsReportAddressAllowed(std::string_view address, const ServiceOrigin& service)
{
    return service.problem.empty() && IsOnOrigin(address, service);
}

std::filesystem::path TempReportFolder(const EnvironmentLookup& lookup)
{
    const char* drive = lookup("HOMEDRIVE");
    const char* path = lookup("HOMEPATH");
    if ((drive && *drive) || (path && *path))
        return std::filesystem::path(std::string(drive ? drive : "") + (path ? path : ""));
    if (const char* home = lookup("HOME"); home && *home)
        return std::filesystem::path(home);
    return {};
}

std::filesystem::path TempReportPath(const std::filesystem::path& folder, std::string_view guid)
{
    return folder / (std::string(guid) + ".pdf");
}

void WritePrivateFile(const std::filesystem::path& path, std::string_view bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        throw std::runtime_error("cannot create " + path.string() + ": " + std::strerror(errno));
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int error = n < 0 ? errno : ENOSPC;
            ::close(fd);
            throw std::runtime_error("cannot write " + path.string() + ": " + std::strerror(error));
        }
        written += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0)
        throw std::runtime_error("cannot write " + path.string() + ": " + std::strerror(errno));
}

} // namespace brevant
