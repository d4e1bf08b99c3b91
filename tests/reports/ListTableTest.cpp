// The in-memory list tables: row order of fills and inserts, filters
// evaluated by the database, and what the grid sees.

#include "reports/ListTable.h"
#include "reports/ListFilters.h"
#include "reports/ListRows.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace brevant {
namespace {

class ListTableTest : public ::testing::Test
{
protected:
    ListDatabase db;
    ListTable reports { db, "cdsMyReports", kReportFields };
    ListTable searches { db, "cdsMySearches", kSearchFields };

    static ReportCells report(const char* name) { return { name, CalendarDate { 2024, 3, 4 }, 7, "{G}" }; }
    static SearchCells search(const char* name, int id, const char* title = "")
    {
        return { name, id, title, "", "", "{S}", "03/04/2024" };
    }

    // As a fill does it: a fresh table, rows inserted one after another.
    void fillReports(const std::vector<const char*>& names)
    {
        reports.createDataSet();
        ListTable::Inserter in(reports);
        for (const char* n : names)
            in.insert(report(n));
        in.commit();
    }

    static std::vector<std::string> column(const ListTable& t, const char* field)
    {
        std::vector<std::string> out;
        for (int r = 0; r < t.recordCount(); ++r)
            out.push_back(t.value(r, field).toString().toStdString());
        return out;
    }
    using Names = std::vector<std::string>;
};

TEST_F(ListTableTest, EachRowGoesInFrontOfTheCurrentOne)
{
    fillReports({ "R1", "R2" });
    EXPECT_EQ(column(reports, "ReportName"), (Names { "R2", "R1" }));
    EXPECT_EQ(reports.currentRow(), 0);

    // Searches are filled last to first, and so show in the answer's order.
    searches.createDataSet();
    {
        ListTable::Inserter in(searches);
        in.insert(search("S2", 1));
        in.insert(search("S1", 1));
        in.commit();
    }
    EXPECT_EQ(column(searches, "WebsiteName"), (Names { "S1", "S2" }));

    // A single insert lands in front of the row the user selected.
    reports.setCurrentRow(1);
    reports.insertAtCurrent(report("X"));
    EXPECT_EQ(column(reports, "ReportName"), (Names { "R2", "X", "R1" }));
    EXPECT_EQ(reports.currentRow(), 1);
    EXPECT_EQ(reports.currentValue("ReportName").toString(), QStringLiteral("X"));
}

TEST_F(ListTableTest, ClosedTableShowsNothingAndTakesNoRows)
{
    EXPECT_FALSE(reports.isOpen());
    EXPECT_EQ(reports.rowCount(), 0);
    EXPECT_THROW(reports.insertAtCurrent(report("R")), std::runtime_error);
    fillReports({ "R1" });
    reports.close();
    EXPECT_FALSE(reports.isOpen());
    EXPECT_EQ(reports.rowCount(), 0);
    EXPECT_EQ(reports.currentRow(), -1);
    // An empty table has no current row: its fields read as empty and 0.
    searches.createDataSet();
    EXPECT_EQ(searches.currentValue("Title").toString(), QString());
    EXPECT_EQ(searches.currentValue("WebsiteID").toInt(), 0);
}

TEST_F(ListTableTest, FilterIsTheWhereClauseAndIgnoresCodePageLetterCase)
{
    fillReports({ "Q1 patents", "old q1", "q2", "\xC3\x84rger", "o'brien" });
    struct Case
    {
        std::string filter;
        Names rows;
    };
    for (const Case& c : {
             Case { *ReportFilter("q1"), { "old q1", "Q1 patents" } },
             Case { *ReportFilter("\xC3\xA4"), { "\xC3\x84rger" } },
             Case { *ReportFilter("O'B"), { "o'brien" } },
             Case { *ReportFilter("zzz"), {} },
             Case { "UsersID = 7 AND ReportName LIKE 'q%'", { "q2", "Q1 patents" } },
             Case { "UsersID = 8", {} },
         }) {
        reports.setFilter(QString::fromStdString(c.filter));
        reports.setFiltered(true);
        EXPECT_EQ(column(reports, "ReportName"), c.rows) << c.filter;
        EXPECT_EQ(reports.recordCount(), static_cast<int>(c.rows.size()));
        EXPECT_EQ(reports.totalCount(), 5);
    }
    reports.setFiltered(false);
    EXPECT_EQ(reports.recordCount(), 5);
}

TEST_F(ListTableTest, DatabaseChoiceByWebsiteIdTellsTheTwoUsptoDatabasesApart)
{
    searches.createDataSet();
    {
        ListTable::Inserter in(searches);
        in.insert(search("USPTO Applications", 4, "coil"));
        in.insert(search("USPTO", 0, "coil"));
        in.insert(search("Google Patents", 3, "Coil spring"));
        in.insert(search("Google Patents", 3, "valve"));
        in.commit();
    }
    searches.setFilter(QString::fromStdString(SearchFilter(0, "", "", "")));
    searches.setFiltered(true);
    EXPECT_EQ(column(searches, "WebsiteName"), (Names { "USPTO" }));
    searches.setFilter(QString::fromStdString(SearchFilter(3, "coil", "", "")));
    EXPECT_EQ(column(searches, "Title"), (Names { "Coil spring" }));
    searches.setFilter(QString::fromStdString(SearchFilter(4, "", "", "")));
    EXPECT_EQ(column(searches, "WebsiteName"), (Names { "USPTO Applications" }));
}

TEST_F(ListTableTest, FilterOutlivesARefillAndInsertsRespectIt)
{
    fillReports({ "q1 a", "other" });
    reports.setFilter(QStringLiteral("ReportName LIKE '%q1%'"));
    reports.setFiltered(true);
    fillReports({ "x", "q1 b", "y", "Q1 c" });
    EXPECT_EQ(reports.totalCount(), 4);
    EXPECT_EQ(column(reports, "ReportName"), (Names { "Q1 c", "q1 b" }));
    EXPECT_EQ(reports.currentRow(), 0);

    // A new row that does not pass is in the table but not in the grid.
    reports.insertAtCurrent(report("zzz"));
    EXPECT_EQ(reports.totalCount(), 5);
    EXPECT_EQ(reports.recordCount(), 2);
    reports.insertAtCurrent(report("new q1"));
    EXPECT_EQ(reports.recordCount(), 3);
    EXPECT_EQ(reports.currentValue("ReportName").toString(), QStringLiteral("new q1"));
}

TEST_F(ListTableTest, ConditionThatDoesNotParseChangesNothing)
{
    fillReports({ "a", "b" });
    reports.setFilter(QStringLiteral("ReportName LIKE '%a%'"));
    reports.setFiltered(true);
    EXPECT_THROW(reports.setFilter(QStringLiteral("ReportName LIKE '%a")), std::runtime_error);
    EXPECT_EQ(reports.filter(), QStringLiteral("ReportName LIKE '%a%'"));
    EXPECT_EQ(column(reports, "ReportName"), (Names { "a" }));
    EXPECT_THROW(reports.setFilter(QStringLiteral("1); DROP TABLE cdsMyReports; --")), std::runtime_error);
    EXPECT_EQ(reports.recordCount(), 1);
    EXPECT_EQ(reports.totalCount(), 2);
}

TEST_F(ListTableTest, GridSeesTitlesFormattedDatesAndNoEditing)
{
    fillReports({ "R1" });
    reports.setDateFormatter([](const QDate& d) { return d.toString(QStringLiteral("MM/dd/yyyy")); });
    EXPECT_EQ(reports.columnCount(), 4);
    EXPECT_EQ(reports.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Report Name"));
    EXPECT_EQ(reports.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Date"));
    EXPECT_EQ(reports.data(reports.index(0, 0)).toString(), QStringLiteral("R1"));
    EXPECT_EQ(reports.data(reports.index(0, 1)).toString(), QStringLiteral("03/04/2024"));
    EXPECT_FALSE(reports.flags(reports.index(0, 0)) & Qt::ItemIsEditable);
    EXPECT_TRUE(reports.flags(reports.index(0, 0)) & Qt::ItemIsSelectable);

    // A date kept as text shows as it came.
    reports.insertAtCurrent(ReportCells { "R2", std::string("soon"), 7, "{G}" });
    EXPECT_EQ(reports.data(reports.index(0, 1)).toString(), QStringLiteral("soon"));
}

TEST_F(ListTableTest, TablesOfOneDatabaseAreIndependent)
{
    ListDatabase other;
    ListTable second { other, "cdsMyReports", kReportFields };
    fillReports({ "mine" });
    second.createDataSet();
    EXPECT_EQ(reports.totalCount(), 1);
    EXPECT_EQ(second.totalCount(), 0);
    reports.createDataSet();
    EXPECT_EQ(reports.totalCount(), 0);
}

} // namespace
} // namespace brevant
