#pragma once

// The fields of the three lists (the user's reports, searches and pending
// pages) and the values a row holds. Pure code: no Qt.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace brevant {

struct CalendarDate
{
    int year = 0;
    int month = 0;
    int day = 0;
    bool operator==(const CalendarDate&) const = default;
};

// One value of a row: nothing, a number, a text (UTF-8) or a date. A date
// field holds the text as sent when the text is not a date.
using Cell = std::variant<std::monostate, std::int32_t, std::string, CalendarDate>;

enum class FieldKind { Text, Integer, Date };

struct ListField
{
    std::string_view name;
    FieldKind kind;
    // Column title in the grid.
    std::string_view title;
    bool shown;
};

inline constexpr std::array<ListField, 4> kReportFields { {
    { "ReportName", FieldKind::Text, "Report Name", true },
    { "Date", FieldKind::Date, "Date", true },
    { "UsersID", FieldKind::Integer, "UsersID", false },
    { "SearchGUID", FieldKind::Text, "SearchGUID", false },
} };

inline constexpr std::array<ListField, 7> kSearchFields { {
    { "WebsiteName", FieldKind::Text, "Website Name", true },
    { "WebsiteID", FieldKind::Integer, "WebsiteID", false },
    { "Title", FieldKind::Text, "Title", true },
    { "Abstract", FieldKind::Text, "Abstract", true },
    { "Body", FieldKind::Text, "Body", true },
    { "SearchGUID", FieldKind::Text, "SearchGUID", false },
    { "SearchDate", FieldKind::Text, "Search Date", true },
} };

inline constexpr std::array<ListField, 5> kPendingFields { {
    { "WebsiteName", FieldKind::Text, "WebsiteName", true },
    { "ReportName", FieldKind::Text, "ReportName", true },
    { "ImageGUID", FieldKind::Text, "ImageGUID", true },
    { "Status", FieldKind::Text, "Status", true },
    { "Date", FieldKind::Text, "Date", true },
} };

} // namespace brevant
