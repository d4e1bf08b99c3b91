#pragma once

// The real browser: a Qt WebEngine view in the tool's shared profile. The
// view (and with it the engine) is created on first use, so browsers that are
// never used cost next to nothing.

#include "platform/browser/WebBrowser.h"

class QLineEdit;
class QWebEngineView;

namespace brevant {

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

    // How long a document query waits for the page before it gives up.
    static constexpr int kQueryTimeoutMs = 30000;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWebEngineView* view();
    QVariant runScript(const QString& script);
    void startPending();

    QWebEngineView* view_ = nullptr;
    QWidget* findBar_ = nullptr;
    QLineEdit* findEdit_ = nullptr;
    bool loadWhenShown_ = false;
    bool shown_ = false;
    bool loaded_ = false;
    std::function<void()> pending_;
};

} // namespace brevant
