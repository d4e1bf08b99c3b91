#pragma once

// The real browser: a Qt WebEngine view in the tool's shared profile. The
// view (and with it the engine) is created on first use, so browsers that are
// never used cost next to nothing.

#include "platform/browser/WebBrowser.h"

#include <QPointer>
#include <QSet>
#include <QUrl>

#include <functional>

class QWebEngineLoadingInfo;
class QWebEngineView;

namespace brevant {

class FindBar;
class PageGoneNotice;
class ViewPage;

class QtWebBrowser : public WebBrowser
{
    Q_OBJECT
public:
    explicit QtWebBrowser(QWidget* parent = nullptr);
    ~QtWebBrowser() override;

    void navigate(const QUrl& url) override;
    void navigate(const QUrl& url, const QByteArray& postData, const Headers& headers) override;
    bool goBack() override;
    void refresh() override;
    QUrl url() const override;
    bool hasDocument() const override;
    bool showsErrorPage() const override { return view_ && loaded_ && errorPage_; }
    int historyCount() const override;
    QString documentText() override;
    QString documentHtml() override;
    QStringList links() override;
    void openFind() override;
    void find(const QString& text) override;
    void clearCacheAndHistory() override;
    void setLoadWhenShown(bool on) override;
    void setShowsDocuments(bool on) override;

    // How long a document query waits for the page before it gives up and
    // answers empty: a page that never completes must not hold the window.
    static constexpr int kQueryTimeoutMs = 30000;
    void setQueryTimeout(int ms) { queryTimeoutMs_ = ms; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWebEngineView* view();
    ViewPage* page() const;
    // Runs script in the tool's own script world and waits for its answer,
    // letting events run; null on time-out, when the read was ended (the
    // page replaced or its process gone), or when the browser went away
    // meanwhile (then nothing of it may be touched: the caller checks its
    // pointer).
    static QVariant runScript(
        QPointer<QtWebBrowser> self, const QString& script, int timeoutMs, quint64 epoch);
    // Waits for the document to be complete, then answers what expr yields.
    QVariant queryComplete(const QString& expr);
    void endRead();
    void loadingChanged(const QWebEngineLoadingInfo& info);
    void completed();
    void raisePendingCompletion();
    void pageProcessTerminated(int status);
    void showPage(bool on);
    void startPending();
    void findInPage(const QString& text, bool backward);

    QWebEngineView* view_ = nullptr;
    FindBar* findBar_ = nullptr;
    PageGoneNotice* notice_ = nullptr;
    int queryTimeoutMs_ = kQueryTimeoutMs;
    bool loadWhenShown_ = false;
    bool showsDocuments_ = false;
    QSet<QUrl> ownFiles_;
    bool shown_ = false;
    bool loaded_ = false;
    bool errorPage_ = false;
    bool processGone_ = false;
    // Whether a read is in flight. A read ends when the page it reads is
    // replaced or gone, which moves pageEpoch_ on.
    bool reading_ = false;
    quint64 pageEpoch_ = 0;
    // A completion that came during a read, raised when the read is over.
    bool completionPending_ = false;
    bool completionPosted_ = false;
    std::function<void()> pending_;
};

} // namespace brevant
