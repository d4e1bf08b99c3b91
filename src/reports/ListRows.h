#pragma once

// How one item of a list answer becomes a row of its list. Pure code: no Qt.

#include "reports/ListFields.h"
#include "service/KLEVRecords.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace brevant {

// Text fields hold at most this many characters of the 8-bit code page.
inline constexpr std::size_t kListTextSize = 255;

// `utf8` as a text field keeps it: characters the code page lacks become '?',
// and the text is cut to kListTextSize characters.
std::string ListText(std::string_view utf8);

// "Pending", "Failed", "Completed" for 0, 1, 2; empty for any other status.
std::string_view PendingStatusText(std::int32_t status);

// The short name of a database for a pending row; empty for an unknown id.
std::string_view PendingWebsiteName(std::int32_t websiteId);

// Reads a date in the short date format: `shortDateFormat` names the order of
// day, month and year in the library's notation ("mm/dd/yyyy") and
// `separator` stands between them. Day and month take one or two digits, the
// year four, or two (then within 50 years before or after `currentYear`).
// Blanks around the text are ignored. Nothing for any other text or a day that
// does not exist.
std::optional<CalendarDate> ParseListDate(
    std::string_view text, std::string_view shortDateFormat, char separator, int currentYear);

// How report dates are read.
struct ListDateFormat
{
    std::string shortDateFormat = "mm/dd/yyyy";
    char separator = '/';
    int currentYear = 2000;
};

using ReportCells = std::array<Cell, kReportFields.size()>;
using SearchCells = std::array<Cell, kSearchFields.size()>;
using PendingCells = std::array<Cell, kPendingFields.size()>;

// The row of a report. An empty date stays empty; a date that does not read
// keeps its text, so that the row is whole and nothing the service sent is lost.
ReportCells ReportRow(const TViewDownloadReportsItem& item, const ListDateFormat& dates);
SearchCells SearchRow(const TViewMySearchesItem& item);
PendingCells PendingRow(const TPendingImageItem& item);

} // namespace brevant
