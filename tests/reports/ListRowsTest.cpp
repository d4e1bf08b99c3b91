// How list answer items become rows: texts as the 8-bit code page keeps them,
// the pending status and database names, and report dates.

#include "reports/ListRows.h"

#include <gtest/gtest.h>

#include <string>

namespace brevant {
namespace {

TEST(ListText, KeepsWhatTheCodePageHoldsAndCutsAt255Characters)
{
    EXPECT_EQ(ListText("plain"), "plain");
    EXPECT_EQ(ListText("caf\xC3\xA9 \xE2\x82\xAC"), "caf\xC3\xA9 \xE2\x82\xAC"); // é and € are in it
    EXPECT_EQ(ListText("\xCE\xA9 \xE4\xB8\xAD"), "? ?"); // Ω and 中 are not
    EXPECT_EQ(ListText(std::string(300, 'a')), std::string(255, 'a'));
    // Characters are counted, not UTF-8 bytes: 253 letters and three é keep two é.
    const std::string accents = std::string(253, 'a') + "\xC3\xA9\xC3\xA9\xC3\xA9";
    EXPECT_EQ(ListText(accents), std::string(253, 'a') + "\xC3\xA9\xC3\xA9");
    EXPECT_EQ(ListText(""), "");
}

TEST(PendingRowTexts, StatusAndDatabaseByCode)
{
    struct Case
    {
        int code;
        const char* status;
        const char* website;
    };
    for (const Case c : { Case { 0, "Pending", "USPTO" }, Case { 1, "Failed", "EspaceNet" },
             Case { 2, "Completed", "Wipo" }, Case { 3, "", "Google Patents" },
             Case { 4, "", "USPTO Applications" }, Case { 7, "", "" }, Case { -1, "", "" } }) {
        EXPECT_EQ(PendingStatusText(c.code), c.status) << c.code;
        EXPECT_EQ(PendingWebsiteName(c.code), c.website) << c.code;
    }
}

TEST(ListDate, ReadsTheShortDateFormat)
{
    struct Case
    {
        const char* text;
        const char* format;
        std::optional<CalendarDate> expected;
    };
    const Case cases[] = {
        { "03/04/2024", "mm/dd/yyyy", CalendarDate { 2024, 3, 4 } },
        { "3/4/2024", "mm/dd/yyyy", CalendarDate { 2024, 3, 4 } },
        { " 12/31/1999 ", "mm/dd/yyyy", CalendarDate { 1999, 12, 31 } },
        { "02/29/2024", "mm/dd/yyyy", CalendarDate { 2024, 2, 29 } },
        { "31/12/2024", "dd/mm/yyyy", CalendarDate { 2024, 12, 31 } },
        { "03/04/24", "mm/dd/yyyy", CalendarDate { 2024, 3, 4 } },
        { "03/04/80", "mm/dd/yyyy", CalendarDate { 1980, 3, 4 } },
        { "02/29/2023", "mm/dd/yyyy", std::nullopt }, // no such day
        { "31/12/2024", "mm/dd/yyyy", std::nullopt }, // day and month swapped
        { "2024-03-04", "mm/dd/yyyy", std::nullopt },
        { "03/04/2024 10:15", "mm/dd/yyyy", std::nullopt },
        { "03/04/2024/1", "mm/dd/yyyy", std::nullopt },
        { "03/04/202", "mm/dd/yyyy", std::nullopt },
        { "03//2024", "mm/dd/yyyy", std::nullopt },
        { "yesterday", "mm/dd/yyyy", std::nullopt },
        { "", "mm/dd/yyyy", std::nullopt },
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseListDate(c.text, c.format, '/', 2026), c.expected) << c.text << " as " << c.format;
}

TEST(ListRow, ReportKeepsADateThatDoesNotReadAsText)
{
    const ListDateFormat dates { "mm/dd/yyyy", '/', 2026 };
    TViewDownloadReportsItem item { "{G}", 42, "Pumps", "03/04/2024" };
    EXPECT_EQ(ReportRow(item, dates), (ReportCells { "Pumps", CalendarDate { 2024, 3, 4 }, 42, "{G}" }));
    item.date = "";
    EXPECT_EQ(ReportRow(item, dates)[1], Cell {});
    item.date = "2024-03-04";
    EXPECT_EQ(ReportRow(item, dates)[1], Cell { std::string("2024-03-04") });
}

TEST(ListRow, SearchAndPendingFieldsInTableOrder)
{
    const TViewMySearchesItem search { "Google Patents", 3, "coil", "wire", std::string(400, 'b'), "{S}",
        "03/04/2024" };
    EXPECT_EQ(SearchRow(search),
        (SearchCells { "Google Patents", 3, "coil", "wire", std::string(255, 'b'), "{S}", "03/04/2024" }));

    const TPendingImageItem pending { 2, "{I}", "Pumps", 1, "04/03/2024" };
    EXPECT_EQ(PendingRow(pending), (PendingCells { "Wipo", "Pumps", "{I}", "Failed", "04/03/2024" }));
}

} // namespace
} // namespace brevant
