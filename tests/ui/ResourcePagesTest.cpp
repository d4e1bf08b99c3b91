// The Resources and Help tabs: the help documents, Go Back and the progress
// bars of the three browsers.

#include "FormTestSupport.h"
#include "platform/config/Config.h"
#include "ui/widgets/BrowserHost.h"

#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

class ResourcePages : public ::testing::Test, protected FormWithFakes
{
protected:
    TPluginTestForm& f() { return *form; }
    brevant::FakeWebBrowser* fake(BrowserHost* host)
    {
        return static_cast<brevant::FakeWebBrowser*>(host->browser());
    }
    QUrl help(const char* path)
    {
        return QUrl(QString::fromStdString(brevant::config().helpUrl) + QLatin1String(path));
    }
};

TEST_F(ResourcePages, HelpButtonsLoadTheManualAndTheArticles)
{
    const QUrl manual = help("/images/stories/Patent_Search_Manual.pdf");
    QTest::mouseClick(f().ui.btnOrvandelSearchManuals, Qt::LeftButton);
    QTest::mouseClick(f().ui.btnOrvandelSearchManuals, Qt::LeftButton);
    brevant::FakeWebBrowser* wb = fake(f().ui.wbHelp);
    ASSERT_EQ(wb->navigations().size(), 2u);
    EXPECT_EQ(wb->navigations()[0].url, manual);
    EXPECT_EQ(wb->navigations()[1].url, manual);
    EXPECT_EQ(wb->historyCount(), 2);

    QTest::mouseClick(f().ui.btnOrvandelArticles, Qt::LeftButton);
    EXPECT_EQ(wb->url(), help("/content/view/69/29/"));
}

TEST_F(ResourcePages, GoBackStaysOnTheFirstPage)
{
    struct Case
    {
        BrowserHost* host;
        QPushButton* back;
    };
    for (const Case c : { Case { f().ui.wbGoogleTranslator, f().ui.btnGoBackGoogleTranslator },
             Case { f().ui.wbTheFreeDictionary, f().ui.btnGoBackTheFreeDictionary } }) {
        brevant::FakeWebBrowser* wb = fake(c.host);
        const QUrl first = wb->url();
        wb->navigate(QUrl(QStringLiteral("http://127.0.0.1/second")));
        QTest::mouseClick(c.back, Qt::LeftButton);
        EXPECT_EQ(wb->url(), first) << c.host->objectName().toStdString();
        QTest::mouseClick(c.back, Qt::LeftButton);
        EXPECT_EQ(wb->url(), first) << c.host->objectName().toStdString();
    }
}

TEST_F(ResourcePages, ProgressSetsTheMaximumThenThePosition)
{
    struct Case
    {
        BrowserHost* host;
        QProgressBar* bar;
    };
    for (const Case c : { Case { f().ui.wbGoogleTranslator, f().ui.prgGoogleTranslator },
             Case { f().ui.wbTheFreeDictionary, f().ui.prgTheFreeDictionary },
             Case { f().ui.wbHelp, f().ui.prgHelp } }) {
        // A position above the old maximum still shows: the maximum comes first.
        emit fake(c.host)->progressChange(150, 200);
        EXPECT_EQ(c.bar->maximum(), 200) << c.host->objectName().toStdString();
        EXPECT_EQ(c.bar->value(), 150);
        emit fake(c.host)->progressChange(50, 200);
        EXPECT_EQ(c.bar->value(), 50);
    }
}

} // namespace
