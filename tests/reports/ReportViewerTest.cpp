// The real browser engine shows a fetched report in its PDF viewer.

#include "LocalServer.h"
#include "ReportFormSupport.h"
#include "TestCertificates.h"
#include "TestFolder.h"
#include "TlsFront.h"
#include "platform/browser/WebBrowser.h"
#include "platform/config/Config.h"
#include "ui/widgets/BrowserHost.h"

#include <QBuffer>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <atomic>

namespace {

using Access = TestAccess;
using brevant::test::ReportAnswer;

// Saves a picture of the form when BREVANT_SHOT_DIR names a folder.
void SaveShot(QWidget* form, const char* name)
{
    if (const char* dir = std::getenv("BREVANT_SHOT_DIR")) {
        QTest::qWait(3000); // a PDF paints a while after it has loaded
        form->grab().save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + QLatin1String(name));
    }
}

std::string SmallPdf()
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter pdf(&buffer);
        pdf.setPageSize(QPageSize(QPageSize::A5));
        QPainter p(&pdf);
        p.setFont(QFont(QStringLiteral("Sans Serif"), 24));
        p.drawText(QRect(0, 0, pdf.width(), pdf.height() / 4), Qt::AlignCenter, QStringLiteral("Report R1"));
    }
    return bytes.toStdString();
}

TEST(ReportViewer, DownloadedReportIsShownInThePdfViewer)
{
    brevant::test::StandInService service;
    service.serveFile(SmallPdf());
    service.answerEvery(
        ReportAnswer(23, "ready", service.url("/reports/{0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D}.pdf")));

    auto form = std::make_unique<TPluginTestForm>(nullptr, nullptr);
    form->resize(984, 840);
    form->show();
    Access::Exchange(*form).setServer("127.0.0.1", service.port());
    form->ui.btnPrintReport->setEnabled(true);

    brevant::WebBrowser* viewer = form->ui.wbPrintReport->browser();
    QSignalSpy complete(viewer, &brevant::WebBrowser::documentComplete);
    QTest::mouseClick(form->ui.btnPrintReport, Qt::LeftButton);
    ASSERT_EQ(Access::TempReportList(*form)->size(), 1u);
    const QUrl file = QUrl::fromLocalFile(QString::fromStdString(Access::TempReportList(*form)->front()));

    // The file's load ends the navigations (about:blank came first).
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewer->hasDocument() && viewer->url() == file; }, 30000));
    EXPECT_TRUE(form->ui.wbPrintReport->isVisible());
    // What the engine made of the file: its PDF viewer, not the file's text.
    const QString html = viewer->documentHtml();
    EXPECT_TRUE(html.contains(QStringLiteral("application/pdf"), Qt::CaseInsensitive))
        << html.left(500).toStdString();
    EXPECT_FALSE(html.contains(QStringLiteral("%PDF"))) << html.left(500).toStdString();
    SaveShot(form.get(), "print-report.png");
    form.reset();
}

// A service reached over HTTPS hands out its report on the same origin; the
// download goes over HTTPS too, checked against the organisation's authority.
TEST(ReportViewer, ReportOfAnHttpsServiceIsFetchedOverHttpsIntoTheViewer)
{
    brevant::test::TestFolder folder("report-viewer-tls-");
    brevant::test::TestAuthority authority("Report Viewer Test Authority");
    ::setenv("BREVANT_REPORT_CA", authority.writeCertificate(folder / "authority.pem").c_str(), 1);
    brevant::test::StandInService service;
    service.serveFile(SmallPdf());
    service.answerEvery(ReportAnswer(23, "ready", "/reports/{0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D}.pdf"));
    brevant::test::TlsFront front(service.port(), authority.issue({ "localhost" }));

    auto form = std::make_unique<TPluginTestForm>(nullptr, nullptr);
    form->resize(984, 840);
    form->show();
    Access::Exchange(*form).setServer(
        brevant::ParseServiceOrigin("https://localhost:" + std::to_string(front.port()), "test"));
    form->ui.btnPrintReport->setEnabled(true);

    brevant::WebBrowser* viewer = form->ui.wbPrintReport->browser();
    QTest::mouseClick(form->ui.btnPrintReport, Qt::LeftButton);
    ASSERT_EQ(Access::TempReportList(*form)->size(), 1u) << form->ui.lblPrint->text().toStdString();
    const QUrl file = QUrl::fromLocalFile(QString::fromStdString(Access::TempReportList(*form)->front()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewer->hasDocument() && viewer->url() == file; }, 30000));
    EXPECT_TRUE(viewer->documentHtml().contains(QStringLiteral("application/pdf"), Qt::CaseInsensitive));
    // The request and the download, both through the TLS front.
    EXPECT_EQ(front.passed(), 2);
    ASSERT_EQ(service.downloads().size(), 1u);
    EXPECT_EQ(service.downloads()[0], "/reports/%7b0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D%7d.pdf");
    form.reset();
    ::unsetenv("BREVANT_REPORT_CA");
}

// The help site of an HTTPS service signed by the organisation's own
// authority loads in the browser; one signed by another authority does not.
TEST(ReportViewer, HelpSiteSignedByTheOrganisationsAuthorityLoadsOverHttps)
{
    brevant::test::TestFolder folder("help-tls-");
    brevant::test::TestAuthority authority("Help Test Authority");
    brevant::test::LocalServer site;
    const std::string pdf = SmallPdf();
    std::atomic<int> fetched { 0 };
    site.server().Get(
        "/images/stories/Patent_Search_Manual.pdf", [&](const httplib::Request&, httplib::Response& res) {
            ++fetched;
            res.set_content(pdf, "application/pdf");
        });
    site.start();
    brevant::test::TlsFront front(site.port(), authority.issue({ "localhost" }));
    const std::string help = "https://localhost:" + std::to_string(front.port());
    ::setenv("BREVANT_HELP_URL", help.c_str(), 1);
    ::setenv("BREVANT_REPORT_CA", authority.writeCertificate(folder / "authority.pem").c_str(), 1);

    auto form = std::make_unique<TPluginTestForm>(nullptr, nullptr);
    form->resize(984, 840);
    form->show();
    ASSERT_EQ(brevant::config().helpUrl, help);
    brevant::WebBrowser* browser = form->ui.wbHelp->browser();
    const QUrl manual(QString::fromStdString(help + "/images/stories/Patent_Search_Manual.pdf"));
    const auto open = [&] {
        form->ui.tlbrMain->setCurrentWidget(form->ui.tbHelp);
        QTest::mouseClick(form->ui.btnOrvandelSearchManuals, Qt::LeftButton);
        return QTest::qWaitFor([&] { return browser->hasDocument() && browser->url() == manual; }, 30000);
    };
    ASSERT_TRUE(open());
    EXPECT_TRUE(browser->documentHtml().contains(QStringLiteral("application/pdf"), Qt::CaseInsensitive));
    EXPECT_GE(front.passed(), 1);

    // The same host with another authority's certificate: the engine's own
    // refusal stands and nothing reaches the site.
    static brevant::test::TestAuthority stranger("Stranger Authority");
    brevant::test::TlsFront other(site.port(), stranger.issue({ "localhost" }));
    const int fetchedBefore = fetched.load();
    browser->navigate(QUrl(
        QStringLiteral("https://localhost:%1/images/stories/Patent_Search_Manual.pdf").arg(other.port())));
    EXPECT_TRUE(QTest::qWaitFor([&] { return other.refused() >= 1; }, 30000));
    QTest::qWait(500);
    EXPECT_EQ(other.passed(), 0);
    EXPECT_EQ(fetched.load(), fetchedBefore);
    form.reset();
    ::unsetenv("BREVANT_REPORT_CA");
    ::unsetenv("BREVANT_HELP_URL");
}

TEST(ReportViewer, HelpManualOpensInThePdfViewer)
{
    // Each test runs in a process of its own: the help site is read once,
    // from the environment, when the first form starts. A help site given
    // from outside (the reference service) is used as it is.
    brevant::test::LocalServer site;
    const std::string pdf = SmallPdf();
    if (!std::getenv("BREVANT_HELP_URL")) {
        site.server().Get(
            "/images/stories/Patent_Search_Manual.pdf", [&](const httplib::Request&, httplib::Response& res) {
                res.set_content(pdf, "application/pdf");
            });
        site.start();
        ::setenv("BREVANT_HELP_URL", site.url("").c_str(), 1);
    }
    if (brevant::config().helpUrl != std::getenv("BREVANT_HELP_URL"))
        GTEST_SKIP() << "the help site was read before this test";

    auto form = std::make_unique<TPluginTestForm>(nullptr, nullptr);
    form->resize(984, 840);
    form->show();
    form->ui.tlbrMain->setCurrentWidget(form->ui.tbHelp);
    QTest::mouseClick(form->ui.btnOrvandelSearchManuals, Qt::LeftButton);
    brevant::WebBrowser* help = form->ui.wbHelp->browser();
    const QUrl manual(
        QString::fromStdString(brevant::config().helpUrl + "/images/stories/Patent_Search_Manual.pdf"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return help->hasDocument() && help->url() == manual; }, 30000));
    EXPECT_TRUE(help->documentHtml().contains(QStringLiteral("application/pdf"), Qt::CaseInsensitive));
    EXPECT_EQ(form->ui.prgHelp->value(), form->ui.prgHelp->maximum());
    SaveShot(form.get(), "help-manual.png");
    form.reset();
}

} // namespace
