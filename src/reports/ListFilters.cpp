#include "reports/ListFilters.h"

#include <algorithm>

namespace brevant {

namespace {

bool IsBlank(std::string_view s)
{
    // Trimming drops every character up to the blank, control characters included.
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) <= ' '; });
}

} // namespace

std::string FilterLiteral(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + 2);
    out += '\'';
    for (char c : text) {
        if (c == '\'')
            out += '\'';
        out += c;
    }
    out += '\'';
    return out;
}

std::string ContainsCondition(std::string_view field, std::string_view text)
{
    std::string pattern;
    pattern.reserve(text.size() + 2);
    pattern += '%';
    pattern += text;
    pattern += '%';
    return std::string(field) + " LIKE " + FilterLiteral(pattern);
}

std::optional<std::string> ReportFilter(std::string_view reportName)
{
    if (IsBlank(reportName))
        return std::nullopt;
    return ContainsCondition("ReportName", reportName);
}

std::string SearchFilter(
    std::optional<int> websiteId, std::string_view title, std::string_view abstract, std::string_view body)
{
    std::string filter;
    const auto add = [&](const std::string& condition) {
        if (!filter.empty())
            filter += " AND ";
        filter += condition;
    };
    if (websiteId)
        add("WebsiteID = " + std::to_string(*websiteId));
    if (!IsBlank(title))
        add(ContainsCondition("Title", title));
    if (!IsBlank(abstract))
        add(ContainsCondition("Abstract", abstract));
    if (!IsBlank(body))
        add(ContainsCondition("Body", body));
    return filter;
}

} // namespace brevant
