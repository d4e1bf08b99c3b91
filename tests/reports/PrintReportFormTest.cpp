// The report print view and e-mail from the form: the fetch of the report's
// PDF into a private temporary file, what the print tab shows on success and
// on failure, leaving the print view, and the e-mail answer.

#include "LocalServer.h"
#include "ReportFormSupport.h"
#include "TestFolder.h"
#include "search/Databases.h"
#include "ui/widgets/BrowserHost.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using brevant::Website;
using Access = TestAccess;
using brevant::test::ReportAnswer;
namespace fs = std::filesystem;

const std::string kPdf = "%PDF-1.4\n% a small report\n%%EOF\n";
const std::string kGuidPath = "/reports/{0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D}.pdf";

class PrintReportForm : public ::testing::Test, protected FormWithFakes
{
protected:
    void SetUp() override
    {
        if (const char* h = std::getenv("HOME"))
            oldHome = h;
        ::setenv("HOME", home.path().c_str(), 1);

        form->resize(984, 840);
        form->show();
        Access::Exchange(f()).setServer("127.0.0.1", service.port());
        Access::LoggedIn(f()) = true;
        f().ui.btnPrintReport->setEnabled(true);
        f().ui.btnEmailReport->setEnabled(true);
        brevant::ListTable& reports = Access::MyReports(f());
        reports.createDataSet();
        reports.insertAtCurrent(std::array<brevant::Cell, 4> {
            std::string("R1"), brevant::CalendarDate { 2026, 1, 2 }, std::int32_t(7), std::string("{S1}") });
        service.serveFile(kPdf);
    }
    void TearDown() override
    {
        form.reset();
        ::setenv("HOME", oldHome.c_str(), 1);
    }

    TPluginTestForm& f() { return *form; }
    void print()
    {
        QTest::mouseClick(f().ui.btnPrintReport, Qt::LeftButton);
        QTest::qWait(20);
    }
    brevant::FakeWebBrowser* viewer()
    {
        return static_cast<brevant::FakeWebBrowser*>(f().ui.wbPrintReport->browser());
    }
    bool tabVisible(QWidget* tab) { return f().ui.pgcResults->isTabVisible(f().ui.pgcResults->indexOf(tab)); }
    std::vector<QWidget*> visibleResultTabs()
    {
        std::vector<QWidget*> tabs;
        for (int i = 0; i < f().ui.pgcResults->count(); ++i)
            if (f().ui.pgcResults->isTabVisible(i))
                tabs.push_back(f().ui.pgcResults->widget(i));
        return tabs;
    }
    void expectOnlyPrintTab()
    {
        EXPECT_TRUE(f().ui.pgcResults->isVisible());
        EXPECT_EQ(visibleResultTabs(), std::vector<QWidget*> { f().ui.tbPrintReport });
        EXPECT_EQ(f().ui.pgcResults->currentWidget(), f().ui.tbPrintReport);
        EXPECT_EQ(f().ui.tlbrMain->currentWidget(), f().ui.tbPatentResults);
    }

    brevant::test::TestFolder home { "print-report-" };
    std::string oldHome;
    brevant::test::StandInService service;
};

TEST_F(PrintReportForm, ReportIsFetchedIntoAPrivateFileAndShown)
{
    service.answerEvery(ReportAnswer(23, "Your report \"R1\" is ready.", service.url(kGuidPath)));
    print();

    ASSERT_EQ(service.requests().size(), 1u);
    const brevant::TKLEVRequest sent = service.requests()[0].request;
    EXPECT_EQ(service.requests()[0].path, "/Action");
    EXPECT_EQ(sent.statuscd, 23);
    EXPECT_EQ(sent.reportname, "R1");
    EXPECT_EQ(sent.searchguid, "{S1}");
    // The braces go out encoded, nothing else changed.
    ASSERT_EQ(service.downloads().size(), 1u);
    EXPECT_EQ(service.downloads()[0], "/reports/%7b0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D%7d.pdf");

    const std::vector<std::string>& files = *Access::TempReportList(f());
    ASSERT_EQ(files.size(), 1u);
    const fs::path file = files[0];
    EXPECT_EQ(file.parent_path(), home.path());
    EXPECT_EQ(file.extension(), ".pdf");
    EXPECT_EQ(file.stem().string().size(), 38u);
    std::ifstream in(file, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), kPdf);
    struct stat st
    {
    };
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    expectOnlyPrintTab();
    EXPECT_TRUE(f().ui.wbPrintReport->isVisible());
    EXPECT_TRUE(f().ui.lblPrint->isHidden());
    EXPECT_EQ(f().ui.prgPrint->value(), 0);
    ASSERT_GE(viewer()->navigations().size(), 2u);
    EXPECT_EQ(viewer()->navigations().back().url, QUrl::fromLocalFile(QString::fromStdString(file.string())));
    EXPECT_EQ(viewer()->navigations()[viewer()->navigations().size() - 2].url, QUrl("about:blank"));
    EXPECT_EQ(f().ui.pnlMessage->caption(), QStringLiteral("Information"));
    EXPECT_EQ(f().ui.mmoMessage->toPlainText(), QStringLiteral("Your report \"R1\" is ready."));
}

TEST_F(PrintReportForm, TwoPrintsTwoFilesBothDeletedAtShutDown)
{
    service.answerEvery(ReportAnswer(23, "ready", service.url(kGuidPath)));
    print();
    print();
    const std::vector<std::string> files = *Access::TempReportList(f());
    ASSERT_EQ(files.size(), 2u);
    EXPECT_NE(files[0], files[1]);
    for (const std::string& file : files)
        EXPECT_TRUE(fs::exists(file)) << file;
    form.reset();
    for (const std::string& file : files)
        EXPECT_FALSE(fs::exists(file)) << file;
}

TEST_F(PrintReportForm, FailedDownloadIsShownAndNoViewerAppears)
{
    struct Case
    {
        const char* name;
        std::string address;
        int status;
        bool homeMissing;
        const char* shownStart;
    };
    const Case cases[] = {
        // Not the service's own origin: never fetched (HostileServiceTest has more).
        { "another server", "http://127.0.0.1:1/reports/{A}.pdf", 200, false,
            "The report could not be downloaded: the service named an address that is not its own" },
        { "not found", service.url(kGuidPath), 404, false,
            "The report could not be downloaded: the server answered HTTP/1.1 404 Not Found" },
        { "file not writable", service.url(kGuidPath), 200, true,
            "The report could not be saved: cannot create " },
    };
    for (const Case& c : cases) {
        service.answerEvery(ReportAnswer(23, "ready", c.address));
        service.serveFile(kPdf, c.status);
        if (c.homeMissing)
            ::setenv("HOME", (home / "missing").c_str(), 1);
        f().ui.pnlMessage->hide();
        print();
        expectOnlyPrintTab();
        EXPECT_TRUE(f().ui.lblPrint->isVisible()) << c.name;
        EXPECT_TRUE(f().ui.lblPrint->text().startsWith(QString::fromUtf8(c.shownStart)))
            << c.name << ": " << f().ui.lblPrint->text().toStdString();
        EXPECT_TRUE(f().ui.wbPrintReport->isHidden()) << c.name;
        EXPECT_TRUE(f().ui.pnlMessage->isHidden()) << c.name;
        ::setenv("HOME", home.path().c_str(), 1);
    }
    // Only the file that could not be written was listed; nothing exists.
    ASSERT_EQ(Access::TempReportList(f())->size(), 1u);
    EXPECT_FALSE(fs::exists(Access::TempReportList(f())->front()));
}

// The download is a call to the service like any other: the window takes no
// input while it runs, the user is told the print answer's own text, the
// bar leaves its busy state when the length was never announced, and no
// packed answer is offered (the bytes go into the file as they come).
TEST_F(PrintReportForm, DownloadBlocksInputAndEndsWithThePrintAnswersText)
{
    std::mutex seenMutex;
    std::string acceptEncoding = "(no download)";
    service.serveFileWith([&](const httplib::Request& request, httplib::Response& out) {
        {
            std::lock_guard lock(seenMutex);
            acceptEncoding = request.get_header_value("Accept-Encoding");
        }
        // No length announced; the second half comes after a pause.
        out.set_content_provider("application/pdf", [](std::size_t offset, httplib::DataSink& sink) {
            const std::size_t half = kPdf.size() / 2;
            if (offset == 0) {
                sink.write(kPdf.data(), half);
                std::this_thread::sleep_for(std::chrono::milliseconds(1000));
                sink.write(kPdf.data() + half, kPdf.size() - half);
                sink.done();
            }
            return true;
        });
    });
    service.answerEvery(ReportAnswer(23, "Your report \"R1\" is ready.", service.url(kGuidPath)));

    // Once the first bytes are in, the user tries to go on.
    bool busyWhileLoading = false;
    bool tried = false;
    QTimer during;
    QObject::connect(&during, &QTimer::timeout, [&] {
        if (tried || f().ui.lblPrint->text() != QStringLiteral("Downloading Orvandel Search Report"))
            return;
        tried = true;
        busyWhileLoading = f().ui.prgPrint->maximum() == 0;
        // Each of these would run a handler inside the download.
        QTest::mouseClick(f().ui.btnClosePrint, Qt::LeftButton);
        QTabBar* tabs = f().ui.tlbrMain->tabBar();
        QTest::mouseClick(
            tabs, Qt::LeftButton, {}, tabs->tabRect(f().ui.tlbrMain->indexOf(f().ui.tbMyReports)).center());
        QTest::keyClick(f().ui.btnClosePrint, Qt::Key_Space);
        // Another answer's text lands in the response meanwhile.
        Access::Response(f()).messagetext = "Lists are up to date";
    });
    during.start(10);
    print();
    QTest::qWait(50);

    ASSERT_TRUE(tried);
    EXPECT_TRUE(busyWhileLoading);
    EXPECT_EQ(service.requests().size(), 1u) << "no refresh and no second print ran inside the download";
    expectOnlyPrintTab();
    EXPECT_TRUE(f().ui.wbPrintReport->isVisible());
    EXPECT_EQ(f().ui.mmoMessage->toPlainText(), QStringLiteral("Your report \"R1\" is ready."));
    EXPECT_NE(f().ui.prgPrint->maximum(), 0);
    std::lock_guard lock(seenMutex);
    EXPECT_EQ(acceptEncoding, "");
}

TEST_F(PrintReportForm, AnswerOtherThan23ShowsOnlyThePrintTab)
{
    // A search's tabs are showing.
    f().ui.pgcResults->show();
    for (QWidget* tab : { f().ui.tbEspaceNet, f().ui.tbWipo })
        f().ui.pgcResults->setTabVisible(f().ui.pgcResults->indexOf(tab), true);
    service.answerEvery(ReportAnswer(7, "There is no report named \"R1\".", service.url(kGuidPath)));
    print();
    expectOnlyPrintTab();
    EXPECT_TRUE(service.downloads().empty());
    EXPECT_TRUE(Access::TempReportList(f())->empty());
}

TEST_F(PrintReportForm, ClosePrintBringsBackTheLastSearchInListOrder)
{
    service.answerEvery(ReportAnswer(23, "ready", service.url(kGuidPath)));
    Access::Request(f()).searchlist = { { "EspaceNet", 1, "t", "", "", 0 }, { "Wipo", 2, "t", "", "", 0 },
        { "Nowhere", 9, "t", "", "", 0 } };
    print();
    QTest::mouseClick(f().ui.btnClosePrint, Qt::LeftButton);
    EXPECT_FALSE(tabVisible(f().ui.tbPrintReport));
    EXPECT_TRUE(f().ui.wbPrintReport->isHidden());
    EXPECT_EQ(visibleResultTabs(), (std::vector<QWidget*> { f().ui.tbEspaceNet, f().ui.tbWipo }));
    EXPECT_EQ(f().ui.pgcResults->currentWidget(), f().ui.tbWipo);
    EXPECT_TRUE(f().ui.pgcResults->isVisible());
    EXPECT_EQ(f().ui.tlbrMain->currentWidget(), f().ui.tbPatentResults);
}

TEST_F(PrintReportForm, ClosePrintWithoutASearchGoesToMyReports)
{
    service.answerEvery(ReportAnswer(23, "ready", service.url(kGuidPath)));
    print();
    QTest::mouseClick(f().ui.btnClosePrint, Qt::LeftButton);
    EXPECT_TRUE(visibleResultTabs().empty());
    EXPECT_EQ(f().ui.tlbrMain->currentWidget(), f().ui.tbMyReports);
}

TEST_F(PrintReportForm, EmailShowsTheServiceTextOnlyForItsOwnAnswer)
{
    service.answerEvery(ReportAnswer(15, "The report \"R1\" has been e-mailed to ann@example.org."));
    QTest::mouseClick(f().ui.btnEmailReport, Qt::LeftButton);
    ASSERT_EQ(service.requests().size(), 1u);
    EXPECT_EQ(service.requests()[0].request.statuscd, 15);
    EXPECT_EQ(service.requests()[0].request.reportname, "R1");
    EXPECT_EQ(service.requests()[0].request.searchguid, "{S1}");
    EXPECT_EQ(f().ui.pnlMessage->caption(), QStringLiteral("Information"));
    EXPECT_EQ(f().ui.mmoMessage->toPlainText(),
        QStringLiteral("The report \"R1\" has been e-mailed to ann@example.org."));

    f().ui.pnlMessage->hide();
    service.answerEvery(ReportAnswer(22, "Lists"));
    QTest::mouseClick(f().ui.btnEmailReport, Qt::LeftButton);
    EXPECT_TRUE(f().ui.pnlMessage->isHidden());
}

} // namespace
