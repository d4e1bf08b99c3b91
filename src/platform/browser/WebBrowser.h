#pragma once

// The embedded web browser as the form sees it. Every browser of the tool is
// created through createWebBrowser(), so that tests can put a scripted fake in
// place of the real engine.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <functional>

namespace brevant {

class WebBrowser : public QWidget
{
    Q_OBJECT
public:
    using Headers = QList<QPair<QByteArray, QByteArray>>;

    explicit WebBrowser(QWidget* parent = nullptr);
    ~WebBrowser() override;

    // Plain navigation, and navigation that posts a form body with extra headers.
    virtual void navigate(const QUrl& url) = 0;
    virtual void navigate(const QUrl& url, const QByteArray& postData, const Headers& headers) = 0;

    // One entry back in the history; false, and nothing happens, when there is
    // no earlier entry.
    virtual bool goBack() = 0;
    virtual void refresh() = 0;

    // Address of the current document, empty before the first navigation.
    virtual QUrl url() const = 0;
    // True once a document has finished loading.
    virtual bool hasDocument() const = 0;
    // Entries in the history, the current one included.
    virtual int historyCount() const = 0;

    // Contents of the loaded document. These wait until the document is
    // complete, letting events run meanwhile; empty when nothing is loaded or
    // the page does not answer in time.
    virtual QString documentText() = 0;
    virtual QString documentHtml() = 0;
    // The address of every link of the document, in document order; none
    // when the document's body is a frame set.
    virtual QStringList links() = 0;

    // Opens the browser's own find bar over the page.
    virtual void openFind() = 0;
    // Highlights the next occurrence of text in the page.
    virtual void find(const QString& text) = 0;

    // Clears the cache and the visited links of the tool's own browser
    // profile (shared by every browser of the tool), never other programs'
    // data. The browsers' Back and Forward lists stay.
    virtual void clearCacheAndHistory() = 0;

    // When on, a navigation asked for before the browser is first shown waits
    // until then. Pages behind tabs the user may never open cost nothing.
    virtual void setLoadWhenShown(bool on) = 0;

signals:
    // A navigation is about to start (also for frames and page-initiated ones).
    void beforeNavigate(const QUrl& url);
    // A document has finished loading (successfully or not).
    void documentComplete(const QUrl& url);
    // Download progress of the current page.
    void progressChange(int progress, int progressMax);
};

// Creates a browser for the control named `name`, as a child of parent.
using WebBrowserFactory = std::function<WebBrowser*(QWidget* parent, const QString& name)>;

// Replaces the factory for every browser created from now on; an empty
// function restores the real engine.
void setWebBrowserFactory(WebBrowserFactory factory);
WebBrowser* createWebBrowser(QWidget* parent, const QString& name);

} // namespace brevant
