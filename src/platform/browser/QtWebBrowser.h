#pragma once

// The real browser: a Qt WebEngine view in the tool's shared profile. The
// view (and with it the engine) is created on first use, so browsers that are
// never used cost next to nothing.

#include "platform/browser/WebBrowser.h"

#include <QPointer>

class QWebEngineView;

namespace brevant {

class FindBar;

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
    int historyCount() const override;
    QString documentText() override;
    QString documentHtml() override;
    QStringList links() override;
    void openFind() override;
    void find(const QString& text) override;
    void clearCacheAndHistory() override;
    void setLoadWhenShown(bool on) override;

    // How long a document query waits for the page before it gives up and
    // answers empty: a page that never completes must not hold the window.
    static constexpr int kQueryTimeoutMs = 30000;
    void setQueryTimeout(int ms) { queryTimeoutMs_ = ms; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWebEngineView* view();
    // Runs script in the page and waits for its answer, letting events run;
    // null on time-out, or when the browser went away meanwhile (then nothing
    // of it may be touched: the caller checks its pointer).
    static QVariant runScript(QPointer<QtWebBrowser> self, const QString& script, int timeoutMs);
    // Waits for the document to be complete, then answers what expr yields.
    QVariant queryComplete(const QString& expr);
    void startPending();
    void findInPage(const QString& text, bool backward);

    QWebEngineView* view_ = nullptr;
    FindBar* findBar_ = nullptr;
    int queryTimeoutMs_ = kQueryTimeoutMs;
    bool loadWhenShown_ = false;
    bool shown_ = false;
    bool loaded_ = false;
    std::function<void()> pending_;
};

} // namespace brevant
