#include "platform/browser/QtWebBrowser.h"

#include "platform/browser/BrowserProfile.h"
#include "platform/browser/ClassicHtml.h"
#include "platform/browser/FindBar.h"
#include "platform/browser/PageGoneNotice.h"
#include "platform/browser/ViewPage.h"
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
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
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

// Wraps an expression of a read so that what it answers is capped: a page
// of any size costs the tool no more than the cap.
QString cappedExpression(const QString& expr)
{
    return QStringLiteral(
        "(function(){var v=(%1);return (typeof v==='string'&&v.length>%2)?v.slice(0,%2):v;})()")
        .arg(expr)
        .arg(WebBrowser::kMaxReadChars);
}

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

    notice_ = new PageGoneNotice(this);
    notice_->hide();
    layout->addWidget(notice_, 1);
    connect(notice_, &PageGoneNotice::reloadRequested, this, &QtWebBrowser::refresh);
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
        auto* page = new ViewPage(browserProfile(), this);
        page->setShowsDocuments(showsDocuments_);
        page->rules().ownFiles = ownFiles_;
        page->setMainFrameNavigation([this](const QUrl& url) { emit beforeNavigate(url); });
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
        connect(page, &QWebEnginePage::loadProgress, this, [this](int p) { emit progressChange(p, 100); });
        connect(page, &QWebEnginePage::loadingChanged, this, &QtWebBrowser::loadingChanged);
        connect(page, &QWebEnginePage::renderProcessTerminated, this,
            [this](QWebEnginePage::RenderProcessTerminationStatus status, int) {
                pageProcessTerminated(int(status));
            });
    }
    return view_;
}

ViewPage* QtWebBrowser::page() const
{
    return view_ ? static_cast<ViewPage*>(view_->page()) : nullptr;
}

void QtWebBrowser::loadingChanged(const QWebEngineLoadingInfo& info)
{
    // The engine reports a start and an end for a refused address too (a
    // mailto: link): the page shown does not change.
    if (!mayNavigate(info.url(), true, page()->rules()))
        return;
    if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus) {
        // A read of the page being left ends now; so does a completion of it
        // that waits to be raised.
        ++pageEpoch_;
        loaded_ = false;
        errorPage_ = false;
        completionPending_ = false;
        showPage(true);
        return;
    }
    loaded_ = true;
    errorPage_ = info.status() == QWebEngineLoadingInfo::LoadFailedStatus && info.isErrorPage();
    completed();
}

void QtWebBrowser::completed()
{
    if (reading_) {
        completionPending_ = true;
        return;
    }
    emit documentComplete(view_->url());
}

void QtWebBrowser::raisePendingCompletion()
{
    completionPosted_ = false;
    // Another read started meanwhile: its end raises the completion.
    if (reading_ || !completionPending_ || !view_)
        return;
    completionPending_ = false;
    emit documentComplete(view_->url());
}

void QtWebBrowser::endRead()
{
    reading_ = false;
    // Raised from the event loop, not from inside the reader's code, which
    // may go on to read this browser again.
    if (completionPending_ && !completionPosted_) {
        completionPosted_ = true;
        QMetaObject::invokeMethod(this, &QtWebBrowser::raisePendingCompletion, Qt::QueuedConnection);
    }
}

void QtWebBrowser::pageProcessTerminated(int status)
{
    ++pageEpoch_;
    loaded_ = false;
    errorPage_ = false;
    completionPending_ = false;
    processGone_ = true;
    using S = QWebEnginePage::RenderProcessTerminationStatus;
    switch (S(status)) {
    case QWebEnginePage::CrashedTerminationStatus:
        notice_->setCause(PageGoneNotice::Cause::Crashed);
        break;
    case QWebEnginePage::KilledTerminationStatus:
        notice_->setCause(PageGoneNotice::Cause::Killed);
        break;
    case QWebEnginePage::AbnormalTerminationStatus:
        notice_->setCause(PageGoneNotice::Cause::Crashed);
        break;
    case QWebEnginePage::NormalTerminationStatus:
        notice_->setCause(PageGoneNotice::Cause::Ended);
        break;
    }
    findBar_->hide();
    showPage(false);
    emit pageProcessEnded();
}

void QtWebBrowser::showPage(bool on)
{
    if (on)
        processGone_ = false;
    notice_->setVisible(!on);
    if (view_)
        view_->setVisible(on);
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

void QtWebBrowser::setShowsDocuments(bool on)
{
    showsDocuments_ = on;
    if (view_)
        page()->setShowsDocuments(on);
}

void QtWebBrowser::navigate(const QUrl& url)
{
    // A local file opens only where the tool itself asked for it.
    if (url.isLocalFile() && showsDocuments_) {
        ownFiles_.insert(ownFileKey(url));
        if (view_)
            page()->rules().ownFiles = ownFiles_;
    }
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
    // Also what brings a page back after its process ended: the engine
    // starts a new one.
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

QVariant QtWebBrowser::runScript(
    QPointer<QtWebBrowser> self, const QString& script, int timeoutMs, quint64 epoch)
{
    if (!self || !self->view_ || self->processGone_)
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
    // The tool's own script world: a page that rewrites the built-ins or the
    // document's getters in its own world changes nothing the read sees.
    self->view_->page()->runJavaScript(
        script, QWebEngineScript::ApplicationWorld, [wait](const QVariant& value) {
            if (wait->abandoned)
                return;
            wait->result = value;
            wait->answered = true;
        });
    const auto ended = [&self, epoch] { return !self || self->pageEpoch_ != epoch; };
    runEventsFor(self, timeoutMs, [&wait, &ended] { return wait->answered || ended(); });
    wait->abandoned = true;
    return wait->answered && !ended() ? wait->result : QVariant();
}

QVariant QtWebBrowser::queryComplete(const QString& expr)
{
    // One read at a time: a read asked for while another waits (from a
    // handler run inside that wait) answers empty at once, so reads never
    // pile up on the stack.
    if (!view_ || reading_ || processGone_)
        return {};
    const QString script
        = QStringLiteral("(function(){return document.readyState==='complete' ? [true, %1] : [false];})()")
              .arg(cappedExpression(expr));
    QPointer<QtWebBrowser> self(this);
    reading_ = true;
    const quint64 epoch = pageEpoch_;
    QVariant result;
    QElapsedTimer clock;
    clock.start();
    const int timeoutMs = queryTimeoutMs_;
    while (clock.elapsed() < timeoutMs) {
        const QVariantList answer
            = runScript(self, script, int(std::max<qint64>(1, timeoutMs - clock.elapsed())), epoch).toList();
        if (!self)
            return {};
        if (answer.isEmpty())
            break;
        if (answer.first().toBool()) {
            result = answer.value(1);
            break;
        }
        runEventsFor(self, 50, [&self, epoch] { return !self || self->pageEpoch_ != epoch; });
        if (!self)
            return {};
        if (pageEpoch_ != epoch)
            break;
    }
    endRead();
    return result;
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
                       "Array.prototype.map.call(document.links, function(a){return a.href;})"
                       ".filter(function(h){return h.length<=%1;}).slice(0,%2)")
            .arg(kMaxLinkChars)
            .arg(kMaxLinks))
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
