// A list answer of 10,000 reports, 10,000 searches and 10,000 pending pages:
// decoding it, filling the three tables from it (target: at most twice the
// decoding), and a filter over 10,000 rows (target: under 20 ms).
#include "ListAnswer.h"
#include "reports/ListFilters.h"
#include "reports/ListRows.h"
#include "reports/ListTable.h"
#include "service/AnswerReading.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

using namespace brevant;

namespace {

constexpr int kItems = 10000;

const std::string& Answer()
{
    static const std::string text = bench::ListAnswer({ kItems, true });
    return text;
}

TKLEVResponse Decode()
{
    TKLEVResponse response;
    ReadAnswerLists(response, ReadAnswer(response, Answer()));
    if (response.viewdownloadreports.size() != kItems || response.viewmysearches.size() != kItems
        || response.pendingimages.size() != kItems)
        std::abort();
    return response;
}

struct Tables
{
    ListDatabase db;
    ListTable reports { db, "cdsMyReports", kReportFields };
    ListTable searches { db, "cdsMySearches", kSearchFields };
    ListTable pending { db, "cdsPendingPages", kPendingFields };
};

// The three fills, as the form runs them.
void Fill(Tables& t, const TKLEVResponse& r)
{
    const ListDateFormat dates { "mm/dd/yyyy", '/', 2026 };
    t.reports.createDataSet();
    {
        ListTable::Inserter in(t.reports);
        for (const auto& item : r.viewdownloadreports)
            in.insert(ReportRow(item, dates));
        in.commit();
    }
    t.searches.createDataSet();
    {
        ListTable::Inserter in(t.searches);
        for (auto it = r.viewmysearches.rbegin(); it != r.viewmysearches.rend(); ++it)
            in.insert(SearchRow(*it));
        in.commit();
    }
    t.pending.createDataSet();
    {
        ListTable::Inserter in(t.pending);
        for (const auto& item : r.pendingimages)
            in.insert(PendingRow(item));
        in.commit();
    }
}

void BM_DecodeListAnswer(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(Decode());
}
BENCHMARK(BM_DecodeListAnswer)->Unit(benchmark::kMillisecond);

void BM_FillThreeTables(benchmark::State& state)
{
    const TKLEVResponse response = Decode();
    Tables t;
    for (auto _ : state) {
        Fill(t, response);
        benchmark::DoNotOptimize(t.pending.totalCount());
    }
}
BENCHMARK(BM_FillThreeTables)->Unit(benchmark::kMillisecond);

// A refill while the user's filters are on: the grids show only what passes.
void BM_FillThreeTablesFiltered(benchmark::State& state)
{
    const TKLEVResponse response = Decode();
    Tables t;
    t.reports.setFilter(QString::fromStdString(*ReportFilter("ärger")));
    t.reports.setFiltered(true);
    t.searches.setFilter(QString::fromStdString(SearchFilter(3, "valve 9", "", "")));
    t.searches.setFiltered(true);
    for (auto _ : state) {
        Fill(t, response);
        benchmark::DoNotOptimize(t.searches.recordCount());
    }
}
BENCHMARK(BM_FillThreeTablesFiltered)->Unit(benchmark::kMillisecond);

void BM_DecodeAndFill(benchmark::State& state)
{
    Tables t;
    for (auto _ : state) {
        const TKLEVResponse response = Decode();
        Fill(t, response);
        benchmark::DoNotOptimize(t.pending.totalCount());
    }
}
BENCHMARK(BM_DecodeAndFill)->Unit(benchmark::kMillisecond);

void BM_FilterReports(benchmark::State& state)
{
    Tables t;
    Fill(t, Decode());
    const QString filters[] = { QString::fromStdString(*ReportFilter("ÄRGER")),
        QString::fromStdString(*ReportFilter("number 12")) };
    t.reports.setFiltered(true);
    int i = 0;
    for (auto _ : state) {
        t.reports.setFilter(filters[i++ % 2]);
        benchmark::DoNotOptimize(t.reports.recordCount());
    }
}
BENCHMARK(BM_FilterReports)->Unit(benchmark::kMillisecond);

void BM_FilterSearches(benchmark::State& state)
{
    Tables t;
    Fill(t, Decode());
    const QString filters[] = { QString::fromStdString(SearchFilter(3, "VALVE", "fluid", "vacuum")),
        QString::fromStdString(SearchFilter(1, "valve 99", "", "")) };
    t.searches.setFiltered(true);
    int i = 0;
    for (auto _ : state) {
        t.searches.setFilter(filters[i++ % 2]);
        benchmark::DoNotOptimize(t.searches.recordCount());
    }
}
BENCHMARK(BM_FilterSearches)->Unit(benchmark::kMillisecond);

} // namespace
