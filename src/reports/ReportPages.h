#pragma once

// Rules of adding a result page to a report and of fetching a report's PDF:
// what an add sends, the pending row it leaves, when an EspaceNet page can be
// added at all, and where a fetched report is stored. Pure code: no widgets.

#include "platform/config/Config.h"
#include "reports/ListRows.h"
#include "service/KLEVRecords.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace brevant {

// Action code of an add, and the protocol's failure code.
inline constexpr std::int32_t kAddPageCode = 20;
inline constexpr std::int32_t kFailureCode = 7;
inline constexpr std::int32_t kEmailReportCode = 15;
inline constexpr std::int32_t kPrintReportCode = 23;

// A new GUID in its text form: 38 characters, upper-case hexadecimal digits
// in groups 8-4-4-4-12 joined by hyphens, in braces.
std::string NewGuidText();

// What the add of one page sends besides the fields every request carries.
struct PageToAdd
{
    std::string url; // as shown; encoded on the way into the request
    std::string patentNo;
    std::string patentTitle;
    std::string reportName;
    std::int32_t websiteId = 0;
    std::string imageGuid; // braced, upper case
};

// Sets the add's fields of the request; every other field keeps its value.
void SetAddPageFields(TKLEVRequest& request, const PageToAdd& page);

// An EspaceNet page can be added unless the start of its text (the first 100
// UTF-16 code units) names "Mosaics" or "Original document": such pages are
// frames around PDF documents, which cannot be captured.
bool IsEspaceNetTextAddable(std::u16string_view documentText);

// The date of a pending row written by the tool: day, month, year.
std::string PendingDateText(const CalendarDate& date, char separator = '/');

// The row the tool writes for a page it has just asked to add.
PendingCells PendingPageRow(const TKLEVRequest& request, const CalendarDate& today);

// The report's address as fetched: braces encoded as "%7b" and "%7d", nothing
// else changed. A path on the report server gets the server's address in front.
std::string ReportAddress(std::string_view downloadPath, const ServiceOrigin& service);

// Whether a report may be fetched from the address: only from the report
// service's own origin, so that an answer cannot send the tool elsewhere.
bool IsReportAddressAllowed(std::string_view address, const ServiceOrigin& service);

// The folder temporary report files go to: HOMEDRIVE and HOMEPATH where the
// system has them, else HOME. Empty when none is set.
using EnvironmentLookup = std::function<const char*(const char* name)>;
std::filesystem::path TempReportFolder(const EnvironmentLookup& lookup);

// The temporary file of a report, named after a braced GUID.
std::filesystem::path TempReportPath(const std::filesystem::path& folder, std::string_view guid);

// Creates the file, readable and writable by its owner only, and writes the
// bytes; throws std::runtime_error with the reason when it cannot. An
// existing file is never overwritten.
void WritePrivateFile(const std::filesystem::path& path, std::string_view bytes);

} // namespace brevant
