#include "platform/browser/QtWebBrowser.h"

#include "platform/browser/BrowserProfile.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWebEngineHistory>
#include <QWebEngineHttpRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

namespace brevant {

namespace {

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

    findBar_ = new QWidget(this);
    auto* bar = new QHBoxLayout(findBar_);
    bar->setContentsMargins(6, 3, 6, 3);
    auto* findLabel = new QLabel(tr("Find:"), findBar_);
    bar->addWidget(findLabel);
    findEdit_ = new QLineEdit(findBar_);
    findLabel->setBuddy(findEdit_);
    findEdit_->setObjectName(QStringLiteral("findEdit"));
    findEdit_->setMaximumWidth(260);
    bar->addWidget(findEdit_);
    auto* next = new QPushButton(tr("Next"), findBar_);
    bar->addWidget(next);
    bar->addStretch(1);
    auto* close = new QToolButton(findBar_);
    close->setText(QStringLiteral("\u2715"));
    close->setAutoRaise(true);
    close->setAccessibleName(tr("Close find bar"));
    bar->addWidget(close);
    findBar_->hide();
    layout->addWidget(findBar_);

    connect(findEdit_, &QLineEdit::returnPressed, this, [this] { find(findEdit_->text()); });
    connect(next, &QPushButton::clicked, this, [this] { find(findEdit_->text()); });
    connect(close, &QToolButton::clicked, this, [this] {
        findBar_->hide();
        if (view_)
            view_->findText(QString());
    });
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

QVariant QtWebBrowser::runScript(const QString& script)
{
    if (!view_)
        return {};
    // The page answers asynchronously; wait for it here, letting events run,
    // but never longer than the time-out, and survive the browser going away.
    QPointer<QtWebBrowser> self(this);
    QEventLoop loop;
    QVariant result;
    bool answered = false;
    view_->page()->runJavaScript(script, [&, self](const QVariant& value) {
        if (!self)
            return;
        result = value;
        answered = true;
        loop.quit();
    });
    QTimer::singleShot(kQueryTimeoutMs, &loop, &QEventLoop::quit);
    if (!answered)
        loop.exec();
    return answered ? result : QVariant();
}

namespace {
// Waits for the document to be complete, then answers what `expr` yields.
QString completeThen(const QString& expr)
{
    return QStringLiteral("(function(){return document.readyState==='complete' ? [true, %1] : [false];})()")
        .arg(expr);
}
} // namespace

static QVariant queryComplete(const std::function<QVariant(const QString&)>& run, const QString& expr)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < QtWebBrowser::kQueryTimeoutMs) {
        const QVariantList answer = run(completeThen(expr)).toList();
        if (answer.isEmpty())
            return {};
        if (answer.first().toBool())
            return answer.value(1);
        QEventLoop pause;
        QTimer::singleShot(50, &pause, &QEventLoop::quit);
        pause.exec();
    }
    return {};
}

QString QtWebBrowser::documentText()
{
    return queryComplete([this](const QString& s) { return runScript(s); },
        QStringLiteral("document.documentElement ? document.documentElement.innerText : ''"))
        .toString();
}

QString QtWebBrowser::documentHtml()
{
    return queryComplete([this](const QString& s) { return runScript(s); },
        QStringLiteral("document.documentElement ? document.documentElement.innerHTML : ''"))
        .toString();
}

QStringList QtWebBrowser::links()
{
    return queryComplete([this](const QString& s) { return runScript(s); },
        QStringLiteral("(document.body && document.body.tagName === 'FRAMESET') ? [] : "
                       "Array.prototype.map.call(document.links, function(a){return a.href;})"))
        .toStringList();
}

void QtWebBrowser::openFind()
{
    if (!hasDocument())
        return;
    findBar_->show();
    findEdit_->setFocus();
    findEdit_->selectAll();
}

void QtWebBrowser::find(const QString& text)
{
    if (view_)
        view_->findText(text);
}

void QtWebBrowser::clearCacheAndHistory()
{
    QWebEngineProfile* profile = browserProfile();
    profile->clearHttpCache();
    profile->clearAllVisitedLinks();
    for (QtWebBrowser* browser : liveBrowsers())
        if (browser->view_)
            browser->view_->history()->clear();
}

} // namespace brevant
