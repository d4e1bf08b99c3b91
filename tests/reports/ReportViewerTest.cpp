// The real browser engine shows a fetched report in its PDF viewer.

#include "ReportFormSupport.h"
#include "platform/browser/WebBrowser.h"
#include "ui/widgets/BrowserHost.h"

#include <QBuffer>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using Access = TestAccess;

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
    brevant::test::ReportServiceStub service;
    service.serveFile(SmallPdf());
    service.answer(23, "ready", service.url("/reports/{0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D}.pdf"));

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
    form.reset();
}

} // namespace
