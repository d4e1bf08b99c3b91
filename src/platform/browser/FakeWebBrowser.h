#pragma once

// A scripted browser for tests: it records what the form asks of it and
// plays back the pages a test gives it. Navigation completes only when the
// test says so (completeNavigation), as a real page load would, later.

#include "platform/browser/WebBrowser.h"

#include <QMap>
#include <functional>
#include <vector>

namespace brevant {

struct FakePage
{
    QString text;
    QString html;
    QStringList links;
};

class FakeWebBrowser : public WebBrowser
{
    Q_OBJECT
public:
    struct Navigation
    {
        QUrl url;
        QByteArray postData;
        Headers headers;
    };

    explicit FakeWebBrowser(QWidget* parent = nullptr);

    void navigate(const QUrl& url) override;
    void navigate(const QUrl& url, const QByteArray& postData, const Headers& headers) override;
    bool goBack() override;
    void refresh() override;
    QUrl url() const override;
    bool hasDocument() const override { return loaded_; }
    bool showsErrorPage() const override { return loaded_ && errorPage_; }
    int historyCount() const override { return int(history_.size()); }
    QString documentText() override;
    QString documentHtml() override;
    QStringList links() override;
    void openFind() override;
    void find(const QString& text) override;
    void clearCacheAndHistory() override;
    void setLoadWhenShown(bool on) override { loadWhenShown_ = on; }
    void setShowsDocuments(bool on) override { showsDocuments_ = on; }

    // Script: the page served for an address.
    void setPage(const QUrl& url, const FakePage& page) { pages_[url] = page; }
    // Ends the navigation in progress: progress to the end, then document
    // complete for the current address.
    void completeNavigation();
    // Ends the navigation in progress as a load that failed: the engine's
    // error page is shown.
    void failNavigation();
    // The page's process ends: nothing is shown until the next load.
    void endPageProcess();
    // When on, every navigation completes at once.
    void setAutoComplete(bool on) { autoComplete_ = on; }
    // Runs once, inside the next document query, as the real engine lets
    // other events run while it waits for the page to answer.
    void runDuringNextQuery(std::function<void()> hook) { queryHook_ = std::move(hook); }

    // What the form asked.
    const std::vector<Navigation>& navigations() const { return navigations_; }
    bool loadWhenShown() const { return loadWhenShown_; }
    bool showsDocuments() const { return showsDocuments_; }
    int refreshCount() const { return refreshes_; }
    int findOpened() const { return findOpened_; }
    QStringList searchedTexts() const { return searched_; }
    int cacheClears() const { return cacheClears_; }

private:
    void start(const Navigation& navigation);
    void runQueryHook();

    QMap<QUrl, FakePage> pages_;
    std::vector<Navigation> navigations_;
    std::vector<QUrl> history_;
    int current_ = -1;
    bool loaded_ = false;
    bool errorPage_ = false;
    bool loadWhenShown_ = false;
    bool showsDocuments_ = false;
    bool autoComplete_ = false;
    int refreshes_ = 0;
    int findOpened_ = 0;
    int cacheClears_ = 0;
    QStringList searched_;
    std::function<void()> queryHook_;
};

// Installs a factory that creates FakeWebBrowsers and remembers them by
// control name; removes it again on destruction.
class FakeBrowserFactory
{
public:
    FakeBrowserFactory();
    ~FakeBrowserFactory();
    FakeBrowserFactory(const FakeBrowserFactory&) = delete;
    FakeBrowserFactory& operator=(const FakeBrowserFactory&) = delete;

    // The browser created for a control, or null.
    FakeWebBrowser* browser(const QString& name) const;
    QStringList names() const { return browsers_.keys(); }

private:
    QMap<QString, FakeWebBrowser*> browsers_;
};

} // namespace brevant
