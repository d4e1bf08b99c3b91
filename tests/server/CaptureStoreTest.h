/*
 * Gives each capture test a fresh SqliteStore in a temporary directory and removes that directory
 * afterwards. Helpers create accounts, add pages that all go into one report named "R", and find a
 * page again by its URL. The until() helper runs the Qt event loop while a test waits for work
 * that the scheduler does there.
 */
#pragma once

// A real store on a temporary SQLite file, with a report of queued pages per
// account, for the capture tests.

#include "server/storage/SqliteStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

namespace brevant::server {

class CaptureStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The directory is named after the process id, and anything left there from an earlier run
        // is removed before the store opens its database file.
        dir = std::filesystem::temp_directory_path() / ("brevant-capture-" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        store = std::make_unique<SqliteStore>((dir / "db.sqlite").string(), Durability::Normal);
    }
    void TearDown() override
    {
        store.reset();
        std::filesystem::remove_all(dir);
    }

    int64_t account(const std::string& name)
    {
        Account a;
        a.username = name;
        a.passwordHash = "x";
        // Dereferences the result without a check: the test expects the account to be created.
        return *store->createAccount(a);
    }

    void addPage(int64_t accountId, const std::string& url, const std::string& patentNo = "",
        const std::string& title = "T")
    {
        NewPage p;
        p.reportName = "R";
        p.siteName = "site";
        p.imageGuid = "{" + std::to_string(accountId) + url + "}";
        p.url = url;
        p.patentNo = patentNo;
        p.title = title;
        p.date = "12/12/2026";
        p.now = 1'800'000'000;
        // A failed assertion here returns only from addPage; gtest still marks the test as failed.
        ASSERT_EQ(store->addPage(accountId, p, {}).result, PageAdd::Added);
    }

    ReportPage page(int64_t accountId, const std::string& url)
    {
        // Every page goes into report "R", which must already exist, because the result is
        // dereferenced without a check.
        auto report = store->reportByName(accountId, "R");
        for (const auto& p : store->reportPages(report->id))
            if (p.url == url)
                return p;
        // When no page matches, the test is marked as failed and a default page is returned.
        ADD_FAILURE() << "no page " << url;
        return {};
    }

    // Runs the event loop until pred holds or ms pass.
    template <class Pred> static bool until(Pred pred, int ms = 2000)
    {
        QElapsedTimer t;
        t.start();
        // Handles events for at most 20 ms per pass; calling it with a predicate that never holds
        // turns it into a plain wait that still runs the loop.
        while (!pred() && t.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // Checks the predicate once more, so the result reflects the state after the last pass.
        return pred();
    }

    std::filesystem::path dir;
    std::unique_ptr<Store> store;
};

} // namespace brevant::server
