// The form's side of the five result browsers: their navigation events, what
// each completed page is read for, and the Go Back, Refresh Page and Find
// Text buttons of each result tab.

#include "ui/KLEVForm.h"

#include "platform/browser/WebBrowser.h"
#include "platform/config/Config.h"
#include "reports/ReadingRules.h"
#include "search/ResultPages.h"
#include "ui/widgets/BrowserHost.h"

#include <QPointer>
#include <QProgressBar>
#include <QPushButton>

namespace {

std::string addressOf(const QUrl& url)
{
    return url.toString(QUrl::FullyEncoded).toStdString();
}

std::string utf8(const std::u16string& text)
{
    return QString::fromStdU16String(text).toStdString();
}

void enableButtons(DatabaseSlot& s, bool on)
{
    for (QPushButton* button : { s.btnAddPageToReport, s.btnGoBack, s.btnRefresh, s.btnFindText })
        button->setEnabled(on);
}

// No page of the site is shown (the engine's error page, or a notice where
// the page was): nothing to add or search, but a way back and to try again.
void enableButtonsWithoutPage(DatabaseSlot& s, bool findable)
{
    s.btnAddPageToReport->setEnabled(false);
    s.btnGoBack->setEnabled(true);
    s.btnRefresh->setEnabled(true);
    s.btnFindText->setEnabled(findable);
}

} // namespace

void TPluginTestForm::BindResultBrowserHandlers()
{
    for (DatabaseSlot& s : databaseSlots()) {
        BindHandler(s.btnGoBack, &QPushButton::clicked, s.handlers.btnGoBackClick);
        BindHandler(s.btnRefresh, &QPushButton::clicked, s.handlers.btnRefreshClick);
        BindHandler(s.btnFindText, &QPushButton::clicked, s.handlers.btnFindTextClick);
        // A browser is made on first use; its events are bound then, so
        // binding them does not start a browser engine at start-up.
        if (s.wb->hasBrowser())
            BindBrowserEvents(s, s.wb->browser());
        else
            connect(s.wb, &BrowserHost::browserCreated, this,
                [this, &s](brevant::WebBrowser* browser) { BindBrowserEvents(s, browser); });
    }
}

void TPluginTestForm::BindBrowserEvents(DatabaseSlot& s, brevant::WebBrowser* browser)
{
    BindHandler(browser, &brevant::WebBrowser::beforeNavigate, s.handlers.wbBeforeNavigate2);
    BindHandler(browser, &brevant::WebBrowser::documentComplete, s.handlers.wbDocumentComplete);
    BindHandler(browser, &brevant::WebBrowser::progressChange, s.handlers.wbProgressChange);
    connect(browser, &brevant::WebBrowser::pageProcessEnded, this,
        [this, &s] { RunHandler([&] { ResultPageProcessEnded(s); }); });
}

void TPluginTestForm::ResultBeforeNavigate(DatabaseSlot& s, const QUrl& URL)
{
    ++FBrowserEvents[static_cast<std::size_t>(brevant::websiteId(s.website()))];
    brevant::RememberNavigation(s.FURL, s.FPreviousURL, addressOf(URL));
    enableButtons(s, false);
}

void TPluginTestForm::ResultDocumentComplete(DatabaseSlot& s, const QUrl& URL)
{
    ++FBrowserEvents[static_cast<std::size_t>(brevant::websiteId(s.website()))];
    const std::string address = addressOf(URL);
    // Pages of the maker's own site are not result pages.
    if (brevant::IsMakersSite(address, brevant::config().webUrl))
        return;
    // The engine's page about a failed load says what failed; it is never a
    // patent to add, nor read as one.
    if (s.wb->browser()->showsErrorPage())
        return enableButtonsWithoutPage(s, true);
    enableButtons(s, true);
    CapturePage(s, address);
}

void TPluginTestForm::ResultPageProcessEnded(DatabaseSlot& s)
{
    // A read waiting on the page ends with it, as overtaken: the fields of
    // the page before stay.
    ++FBrowserEvents[static_cast<std::size_t>(brevant::websiteId(s.website()))];
    enableButtonsWithoutPage(s, false);
}

void TPluginTestForm::CapturePage(DatabaseSlot& s, const std::string& URL)
{
    if (FDatabaseProfile == brevant::DatabaseProfile::Current)
        return CaptureCurrentPage(s, URL);
    const brevant::CaptureRule rule = brevant::captureRule(s.website());
    const int id = brevant::websiteId(s.website());
    std::uint64_t& events = FBrowserEvents[static_cast<std::size_t>(id)];
    const std::uint64_t eventsAtStart = events;
    QPointer<brevant::WebBrowser> browser = s.wb->browser();
    // Each read lets other events run: timer ticks, other browsers, clicks,
    // this browser's next page. Whatever was read is dropped when the browser
    // went away or moved on meanwhile; the newer page is read by its own event.
    const auto overtaken = [&] { return !browser || events != eventsAtStart; };

    std::u16string text;
    if (rule.numberFromText || rule.bibliographicOnly) {
        text = browser->documentText().toStdU16String();
        if (overtaken())
            return;
    }
    // Other EspaceNet views keep the values of the last bibliographic one.
    if (rule.bibliographicOnly && !brevant::IsBibliographicPage(text))
        return;
    // Following a USPTO image link keeps the full-text page's number and title.
    const bool readNumberAndTitle = !(s.FPreviousURL && *s.FPreviousURL);
    std::u16string html;
    if (readNumberAndTitle) {
        html = browser->documentHtml().toStdU16String();
        if (overtaken())
            return;
    }
    std::optional<std::string> imageLink;
    if (rule.imageLinks != brevant::CaptureRule::ImageLinks::None) {
        std::vector<std::string> links;
        for (const QString& link : browser->links())
            links.push_back(link.toStdString());
        if (overtaken())
            return;
        const bool patents = rule.imageLinks == brevant::CaptureRule::ImageLinks::Patents;
        imageLink = brevant::FindImageLink(links,
            patents ? brevant::UsptoImageLinkRule(brevant::config())
                    : brevant::UsptoAppImageLinkRule(brevant::config()));
    }

    // Everything read belongs to one page: store it in one go.
    if (rule.bibliographicOnly)
        FMasterPageURL = URL;
    if (readNumberAndTitle) {
        // The number first: the WIPO title rule skips it.
        const std::u16string number = brevant::ExtractPatentNumber(rule.numberFromText ? text : html, id);
        s.FPatNo = utf8(number);
        s.FPatentTitle = utf8(brevant::ExtractPatentTitle(html, id, number));
    }
    if (imageLink)
        s.FURL = *imageLink;
}

void TPluginTestForm::ResultProgressChange(DatabaseSlot& s, int Progress, int ProgressMax)
{
    // A maximum of 0 would turn the bar into a marquee.
    if (ProgressMax < 1)
        return;
    s.prg->setMaximum(ProgressMax);
    s.prg->setValue(Progress);
}

void TPluginTestForm::ResultGoBack(DatabaseSlot& s)
{
    // Without an earlier page there is nothing to go back to: nothing happens.
    s.wb->browser()->goBack();
}

void TPluginTestForm::ResultRefresh(DatabaseSlot& s)
{
    s.wb->browser()->refresh();
}

void TPluginTestForm::FindTextInBrowser(BrowserHost* Browser)
{
    // No browser yet, or no page loaded: nothing to search.
    if (Browser && Browser->hasBrowser())
        Browser->browser()->openFind();
}
