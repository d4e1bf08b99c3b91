#include "reports/ListRows.h"

#include "platform/text/AsciiCase.h"
#include "platform/text/CodePage.h"
#include "search/Databases.h"

#include <algorithm>

namespace brevant {

namespace {

// Status texts by status code.
constexpr std::array<std::string_view, 3> kPendingStatusTexts { "Pending", "Failed", "Completed" };

bool IsAsciiAndShort(std::string_view s)
{
    return s.size() <= kListTextSize
        && std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool IsLeapYear(int y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int DaysInMonth(int y, int m)
{
    static constexpr std::array<int, 12> kDays { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    return m == 2 && IsLeapYear(y) ? 29 : kDays[static_cast<std::size_t>(m - 1)];
}

// Reads 1..maxDigits decimal digits; nothing for an empty or longer run or a
// character that is not a digit.
std::optional<int> Digits(std::string_view s, std::size_t maxDigits)
{
    if (s.empty() || s.size() > maxDigits)
        return std::nullopt;
    int value = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

std::string_view Trimmed(std::string_view s)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    return s;
}

} // namespace

std::string ListText(std::string_view utf8)
{
    if (IsAsciiAndShort(utf8))
        return std::string(utf8);
    std::string bytes = Utf8ToWin1252(utf8);
    if (bytes.size() > kListTextSize)
        bytes.resize(kListTextSize);
    return Win1252ToUtf8(bytes);
}

std::string_view PendingStatusText(std::int32_t status)
{
    if (status < 0 || static_cast<std::size_t>(status) >= kPendingStatusTexts.size())
        return {};
    return kPendingStatusTexts[static_cast<std::size_t>(status)];
}

std::string_view PendingWebsiteName(std::int32_t websiteId)
{
    const Database* d = databaseById(websiteId);
    return d ? d->name : std::string_view {};
}

std::optional<CalendarDate> ParseListDate(
    std::string_view text, std::string_view shortDateFormat, char separator, int currentYear)
{
    // The order of the three parts, by the first letter of each run of the format.
    std::array<char, 3> order {};
    std::size_t parts = 0;
    char previous = 0;
    for (char c : shortDateFormat) {
        const char lower = foldAsciiCase(c);
        if ((lower == 'd' || lower == 'm' || lower == 'y') && lower != previous) {
            if (parts == order.size())
                return std::nullopt;
            order[parts++] = lower;
        }
        previous = lower;
    }
    if (parts != order.size())
        return std::nullopt;

    text = Trimmed(text);
    std::array<std::string_view, 3> pieces;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const std::size_t end = i + 1 < pieces.size() ? text.find(separator) : text.size();
        if (end == std::string_view::npos)
            return std::nullopt;
        pieces[i] = text.substr(0, end);
        text.remove_prefix(std::min(text.size(), end + 1));
    }

    CalendarDate date;
    for (std::size_t i = 0; i < order.size(); ++i) {
        const std::string_view piece = pieces[i];
        if (order[i] == 'y') {
            if (piece.size() != 4 && piece.size() != 2)
                return std::nullopt;
            const auto year = Digits(piece, 4);
            if (!year)
                return std::nullopt;
            date.year = *year;
            if (piece.size() == 2) {
                const int pivot = currentYear - 50;
                date.year += pivot / 100 * 100;
                if (date.year < pivot)
                    date.year += 100;
            }
        } else {
            const auto value = Digits(piece, 2);
            if (!value)
                return std::nullopt;
            (order[i] == 'd' ? date.day : date.month) = *value;
        }
    }
    if (date.year < 1 || date.month < 1 || date.month > 12 || date.day < 1
        || date.day > DaysInMonth(date.year, date.month))
        return std::nullopt;
    return date;
}

ReportCells ReportRow(const TViewDownloadReportsItem& item, const ListDateFormat& dates)
{
    Cell date;
    if (!item.date.empty()) {
        if (const auto d
            = ParseListDate(item.date, dates.shortDateFormat, dates.separator, dates.currentYear))
            date = *d;
        else
            date = ListText(item.date);
    }
    return { ListText(item.reportname), std::move(date), item.usersid, ListText(item.searchguid) };
}

SearchCells SearchRow(const TViewMySearchesItem& item)
{
    return { ListText(item.websitename), item.websiteid, ListText(item.title), ListText(item.abstract),
        ListText(item.body), ListText(item.searchguid), ListText(item.searchdate) };
}

PendingCells PendingRow(const TPendingImageItem& item)
{
    return { std::string(PendingWebsiteName(item.websiteid)), ListText(item.reportname),
        ListText(item.imageguid), std::string(PendingStatusText(item.status)), ListText(item.date) };
}

} // namespace brevant
