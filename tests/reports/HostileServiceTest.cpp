// A hostile report service (a stand-in on loopback) tries to take the window
// over with what it sends: markup, links and endless texts in the places the
// tool shows service text, and report addresses off the service's origin.

#include "LocalServer.h"
#include "ModalAnswer.h"
#include "ReportFormSupport.h"
#include "TestFolder.h"
#include "ui/PlainText.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>

namespace {

using Access = TestAccess;
using brevant::test::Element;

std::string Escaped(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else if (c == '&')
            out += "&amp;";
        else
            out += c;
    }
    return out;
}

// Markup that would draw a fake warning, show a local picture and offer a
// link to the desktop's handler, were it read as rich text.
const std::string kFake = "<b style=\"color:red\">Session expired - call +1 555 0100</b>"
                          "<img src=\"file:///usr/share/icons/hicolor/48x48/apps/brevant.png\">"
                          "<a href=\"brevanttest://run\">Sign in again</a>";
// A value long enough to freeze a window that lays it out whole.
const std::string kFlood = kFake + std::string(16 << 20, 'x');

class HostileService : public ::testing::Test, protected FormWithFakes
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
        service.serveFile("%PDF-1.4\n%%EOF\n");
    }
    void TearDown() override
    {
        form.reset();
        ::setenv("HOME", oldHome.c_str(), 1);
    }
    TPluginTestForm& f() { return *form; }

    brevant::test::TestFolder home { "hostile-service-" };
    std::string oldHome;
    brevant::test::StandInService service;
};

// Where one hostile answer ends up, and how the test reads what is shown.
struct Shown
{
    QString text;
    Qt::TextFormat format = Qt::AutoText;
    bool links = false;
};

struct HostileText
{
    const char* where;
    std::function<std::string(const std::string& text)> answer; // the service's answer document
    QPushButton* (*button)(TPluginTestForm&);
    bool inBox; // the handler boundary's message box, else a widget of the form
    std::function<Shown(TPluginTestForm&)> read; // for a widget of the form
    int limit;
};

const HostileText kPlaces[] = {
    { "message panel",
        [](const std::string& text) {
            return "<klevresponse>" + Element("statuscd", "15") + Element("message", Escaped(text))
                + "</klevresponse>";
        },
        [](TPluginTestForm& f) { return f.ui.btnEmailReport; }, false,
        [](TPluginTestForm& f) {
            return Shown { f.ui.mmoMessage->toPlainText(), Qt::PlainText, false };
        },
        20000 },
    { "handler boundary's box",
        [](const std::string& text) {
            return "<klevresponse>" + Element("statuscd", Escaped(text)) + "</klevresponse>";
        },
        [](TPluginTestForm& f) { return f.ui.btnEmailReport; }, true, nullptr, brevant::kMaxShownText },
    { "print status label",
        [](const std::string& text) {
            return "<klevresponse>" + Element("statuscd", "23") + Element("message", "ready")
                + Element("ReportDownloadPath", "http://evil.test/" + Escaped(text)) + "</klevresponse>";
        },
        [](TPluginTestForm& f) { return f.ui.btnPrintReport; }, false,
        [](TPluginTestForm& f) {
            return Shown { f.ui.lblPrint->text(), f.ui.lblPrint->textFormat(),
                f.ui.lblPrint->openExternalLinks() };
        },
        brevant::kMaxShownText },
};

TEST_F(HostileService, ServiceTextIsPlainShortAndOpensNothing)
{
    for (const HostileText& place : kPlaces) {
        for (const std::string* text : { &kFake, &kFlood }) {
            SCOPED_TRACE(std::string(place.where) + (text == &kFlood ? ", 16 MB" : ""));
            service.answerEvery(place.answer(*text));
            Shown shown;
            if (place.inBox) {
                brevant::test::AnswerNextModal([&shown](QWidget* modal) {
                    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                        shown = { box->text(), box->textFormat(), false };
                        box->accept();
                    }
                });
            }
            QElapsedTimer clock;
            clock.start();
            QTest::mouseClick(place.button(f()), Qt::LeftButton);
            QTest::qWait(20);
            if (!place.inBox)
                shown = place.read(f());
            EXPECT_EQ(shown.format, Qt::PlainText);
            EXPECT_FALSE(shown.links);
            // The markup is shown as the characters it is made of.
            EXPECT_TRUE(shown.text.contains(QStringLiteral("<b style=\"color:red\">Session expired")))
                << shown.text.left(300).toStdString();
            EXPECT_LE(shown.text.size(), place.limit + 3);
        }
    }
    // Nothing was fetched from the address the service named.
    EXPECT_TRUE(service.downloads().empty());
}

TEST_F(HostileService, EveryLabelOfTheFormShowsPlainText)
{
    for (QLabel* label : f().findChildren<QLabel*>()) {
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
        EXPECT_FALSE(label->openExternalLinks()) << label->objectName().toStdString();
    }
}

// The report is fetched from the service's own origin only; whatever else
// an answer names is not fetched at all, and the print tab says why.
TEST_F(HostileService, ReportAddressesOffTheServicesOriginAreNotFetched)
{
    brevant::test::LocalServer elsewhere;
    int fetchedElsewhere = 0;
    elsewhere.server().Get(".*", [&](const httplib::Request&, httplib::Response& res) {
        ++fetchedElsewhere;
        res.set_content("%PDF-1.4\n%%EOF\n", "application/pdf");
    });
    elsewhere.start();
    const std::string own = "http://127.0.0.1:" + std::to_string(service.port());
    struct Case
    {
        std::string address;
        bool fetched;
    };
    const Case cases[] = {
        { elsewhere.url("/reports/{A}.pdf"), false }, // another port of the same host
        { "http://localhost:" + std::to_string(service.port()) + "/reports/{A}.pdf", false }, // another name
        { "https://127.0.0.1:" + std::to_string(service.port()) + "/reports/{A}.pdf",
            false }, // another scheme
        { "file:///etc/passwd", false },
        { "//127.0.0.1:" + std::to_string(elsewhere.port()) + "/reports/{A}.pdf", false },
        { own + "/reports/{0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D}.pdf", true },
        { "/reports/{0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D}.pdf", true },
    };
    std::size_t downloads = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        service.answerEvery(brevant::test::ReportAnswer(23, "ready", c.address));
        QTest::mouseClick(f().ui.btnPrintReport, Qt::LeftButton);
        QTest::qWait(20);
        downloads += c.fetched;
        EXPECT_EQ(service.downloads().size(), downloads);
        if (!c.fetched) {
            EXPECT_TRUE(f().ui.lblPrint->text().startsWith(QStringLiteral(
                "The report could not be downloaded: the service named an address that is not its "
                "own (")))
                << f().ui.lblPrint->text().toStdString();
            EXPECT_TRUE(f().ui.wbPrintReport->isHidden());
        }
    }
    EXPECT_EQ(fetchedElsewhere, 0);
}

} // namespace
