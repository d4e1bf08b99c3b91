#include "platform/browser/QtWebBrowser.h"

#include "platform/browser/BrowserProfile.h"
#include "platform/browser/ClassicHtml.h"
#include "platform/browser/FindBar.h"
#include "platform/net/ServiceAuthorities.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSet>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineCertificateError>
#include <QWebEngineFindTextResult>
#include <QWebEngineHistory>
#include <QWebEngineHttpRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <algorithm>
#include <memory>

namespace brevant {

namespace {

// Lets events run until done() holds, ms have passed or the browser is gone.
// Not a plain QEventLoop::exec(): under the GLib event dispatcher a wait
// nested in the delivery of a posted event (the engine's work arrives as
// posted events, and every browser event is sent from inside one) gets no
// further posted events until some other source, such as a timer, fires.
// The engine's answers and the other browsers' loads then move on only about
// once a second, and a page read from its completion handler takes seconds
// or times out. So the wait delivers posted events itself, and a short timer
// bounds how long the dispatcher sleeps on any posted meanwhile.
template <typename Done> void runEventsFor(const QPointer<QtWebBrowser>& browser, int ms, Done done)
{
    constexpr int kWakeUpMs = 5;
    bool timedOut = false;
    QTimer wakeUp;
    wakeUp.start(kWakeUpMs);
    // A timer of this wait's own, gone with it: a single-shot timer of Qt's
    // would outlive the wait, holding code of this library, and crash the
    // host's exit when the library is unloaded before it fires.
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, [&timedOut] { timedOut = true; });
    deadline.start(ms);
    while (browser && !done() && !timedOut) {
        QCoreApplication::sendPostedEvents();
        if (!browser || done())
            break;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

// Every live browser, so that clearing the history reaches all of them.
QSet<QtWebBrowser*>& liveBrowsers()
{
    static QSet<QtWebBrowser*> browsers;
    return browsers;
}

class Page : public QWebEnginePage
{
public:
    Page(QWebEngineProfile* profile, WebBrowser* owner)
        : QWebEnginePage(profile, owner)
        , owner_(owner)
    { }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override
    {
        emit owner_->beforeNavigate(url);
        return true;
    }

    // Pages that open a new window (target="_blank", window.open) load in
    // this browser instead: the tool has no place for extra windows.
    QWebEnginePage* createWindow(WebWindowType) override { return this; }

private:
    WebBrowser* owner_;
};

} // namespace

QtWebBrowser::QtWebBrowser(QWidget* parent)
    : WebBrowser(parent)
{
    liveBrowsers().insert(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    findBar_ = new FindBar(this);
    layout->addWidget(findBar_);
    connect(findBar_, &FindBar::findRequested, this, &QtWebBrowser::findInPage);
    connect(findBar_, &FindBar::closed, this, [this] {
        if (view_)
            view_->setFocus(Qt::OtherFocusReason);
    });
    // Ctrl+F anywhere in the browser, as in any browser.
    auto* shortcut = new QShortcut(QKeySequence::Find, this);
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(shortcut, &QShortcut::activated, this, &QtWebBrowser::openFind);
}

QtWebBrowser::~QtWebBrowser()
{
    liveBrowsers().remove(this);
    if (view_) {
        // The page before its profile, the profile before the engine goes.
        QWebEnginePage* page = view_->page();
        delete view_;
        delete page;
    }
    if (liveBrowsers().isEmpty())
        releaseBrowserProfile();
}

QWebEngineView* QtWebBrowser::view()
{
    if (!view_) {
        view_ = new QWebEngineView(this);
        auto* page = new Page(browserProfile(), this);
        view_->setPage(page);
        static_cast<QVBoxLayout*>(layout())->addWidget(view_, 1);
        // The service's pages may be signed by the organisation's own
        // authority, which the engine does not know: checked here instead.
        connect(page, &QWebEnginePage::certificateError, this, [](const QWebEngineCertificateError& error) {
            if (error.type() == QWebEngineCertificateError::CertificateAuthorityInvalid
                && ServiceAuthoritiesVouchFor(error.url(), error.certificateChain())) {
                QWebEngineCertificateError accepted = error;
                accepted.acceptCertificate();
            }
        });
        connect(page, &QWebEnginePage::loadStarted, this, [this] { loaded_ = false; });
        connect(page, &QWebEnginePage::loadProgress, this, [this](int p) { emit progressChange(p, 100); });
        connect(page, &QWebEnginePage::loadFinished, this, [this](bool) {
            loaded_ = true;
            emit documentComplete(view_->url());
        });
    }
    return view_;
}

void QtWebBrowser::startPending()
{
    if (pending_) {
        auto run = std::move(pending_);
        pending_ = nullptr;
        run();
    }
}

void QtWebBrowser::showEvent(QShowEvent* event)
{
    WebBrowser::showEvent(event);
    shown_ = true;
    startPending();
}

void QtWebBrowser::setLoadWhenShown(bool on)
{
    loadWhenShown_ = on;
    if (!on)
        startPending();
}

void QtWebBrowser::navigate(const QUrl& url)
{
    if (loadWhenShown_ && !shown_) {
        pending_ = [this, url] { view()->load(url); };
        return;
    }
    view()->load(url);
}

void QtWebBrowser::navigate(const QUrl& url, const QByteArray& postData, const Headers& headers)
{
    QWebEngineHttpRequest request(url, QWebEngineHttpRequest::Post);
    request.setPostData(postData);
    for (const auto& [name, value] : headers)
        request.setHeader(name, value);
    if (loadWhenShown_ && !shown_) {
        pending_ = [this, request] { view()->load(request); };
        return;
    }
    view()->load(request);
}

bool QtWebBrowser::goBack()
{
    if (!view_ || !view_->history()->canGoBack())
        return false;
    view_->back();
    return true;
}

void QtWebBrowser::refresh()
{
    if (view_)
        view_->reload();
}

QUrl QtWebBrowser::url() const
{
    return view_ ? view_->url() : QUrl();
}

bool QtWebBrowser::hasDocument() const
{
    return view_ && loaded_;
}

int QtWebBrowser::historyCount() const
{
    return view_ ? view_->history()->count() : 0;
}

QVariant QtWebBrowser::runScript(QPointer<QtWebBrowser> self, const QString& script, int timeoutMs)
{
    if (!self || !self->view_)
        return {};
    // The answer may come after this wait has given up, or after the browser
    // is gone: the callback then finds the shared state abandoned.
    struct Wait
    {
        QVariant result;
        bool answered = false;
        bool abandoned = false;
    };
    auto wait = std::make_shared<Wait>();
    self->view_->page()->runJavaScript(script, [wait](const QVariant& value) {
        if (wait->abandoned)
            return;
        wait->result = value;
        wait->answered = true;
    });
    runEventsFor(self, timeoutMs, [&wait] { return wait->answered; });
    wait->abandoned = true;
    return wait->answered ? wait->result : QVariant();
}

QVariant QtWebBrowser::queryComplete(const QString& expr)
{
    const QString script
        = QStringLiteral("(function(){return document.readyState==='complete' ? [true, %1] : [false];})()")
              .arg(expr);
    QPointer<QtWebBrowser> self(this);
    QElapsedTimer clock;
    clock.start();
    const int timeoutMs = queryTimeoutMs_;
    while (clock.elapsed() < timeoutMs) {
        const QVariantList answer
            = runScript(self, script, int(std::max<qint64>(1, timeoutMs - clock.elapsed()))).toList();
        if (!self || answer.isEmpty())
            return {};
        if (answer.first().toBool())
            return answer.value(1);
        runEventsFor(self, 50, [] { return false; });
        if (!self)
            return {};
    }
    return {};
}

QString QtWebBrowser::documentText()
{
    return queryComplete(QStringLiteral("document.documentElement ? document.documentElement.innerText : ''"))
        .toString();
}

QString QtWebBrowser::documentHtml()
{
    return queryComplete(classicInnerHtmlExpression()).toString();
}

QStringList QtWebBrowser::links()
{
    return queryComplete(
        QStringLiteral("(document.body && document.body.tagName === 'FRAMESET') ? [] : "
                       "Array.prototype.map.call(document.links, function(a){return a.href;})"))
        .toStringList();
}

void QtWebBrowser::openFind()
{
    if (!hasDocument())
        return;
    findBar_->open();
}

void QtWebBrowser::find(const QString& text)
{
    findInPage(text, false);
}

void QtWebBrowser::findInPage(const QString& text, bool backward)
{
    if (!view_)
        return;
    QPointer<FindBar> bar(findBar_);
    view_->findText(text, backward ? QWebEnginePage::FindBackward : QWebEnginePage::FindFlags(),
        [bar](const QWebEngineFindTextResult& result) {
            if (bar)
                bar->showResult(result.numberOfMatches(), result.activeMatch());
        });
}

void QtWebBrowser::clearCacheAndHistory()
{
    clearBrowserCache();
    browserProfile()->clearAllVisitedLinks();
    for (QtWebBrowser* browser : liveBrowsers())
        if (browser->view_)
            browser->view_->history()->clear();
}

} // namespace brevant
