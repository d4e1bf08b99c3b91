#pragma once

// The filters the user sets on the report and search lists, as the text of a
// condition on the list's fields ("ReportName LIKE '%q1%'"). LIKE compares
// without regard to letter case and takes '%' as its only wildcard. Pure code.

#include <optional>
#include <string>
#include <string_view>

namespace brevant {

// `text` as a quoted literal of the filter language: in single quotes, every
// single quote inside doubled.
std::string FilterLiteral(std::string_view text);

// "Field LIKE '%text%'" with the text as typed.
std::string ContainsCondition(std::string_view field, std::string_view text);

// The report filter for the typed report name; nothing when the name is blank,
// which leaves the filter in force as it is.
std::optional<std::string> ReportFilter(std::string_view reportName);

// The search filter: the chosen database (by website id; none when no
// database is chosen), then a condition for each of title, abstract and body
// that is not blank. Empty when there is no condition at all.
std::string SearchFilter(
    std::optional<int> websiteId, std::string_view title, std::string_view abstract, std::string_view body);

} // namespace brevant
