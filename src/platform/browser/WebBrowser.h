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
    // True once a document has finished loading, until the next navigation
    // starts or the page's process ends.
    virtual bool hasDocument() const = 0;
    // True when the loaded document is the engine's own page about a load
    // that failed (a site that cannot be reached, a connection closed): it
    // says what failed, but it is no page of the site.
    virtual bool showsErrorPage() const = 0;
    // Entries in the history, the current one included.
    virtual int historyCount() const = 0;

    // Contents of the loaded document, read by the tool's own scripts apart
    // from the page's (a page cannot change what they see of it), at most
    // kMaxReadChars characters. These wait until the document is complete,
    // letting events run meanwhile; empty when nothing is loaded, the page
    // does not answer in time, its process ends, another page starts to load
    // meanwhile, or a read of this browser is already waiting. Completions
    // of this browser that happen during a read are raised after it, the
    // latest only, so a page cannot stack reads inside each other.
    virtual QString documentText() = 0;
    virtual QString documentHtml() = 0;
    // The address of every link of the document, in document order; none
    // when the document's body is a frame set.
    virtual QStringList links() = 0;
    static constexpr int kMaxReadChars = 4 * 1024 * 1024;
    // At most this many links, none longer than kMaxLinkChars.
    static constexpr int kMaxLinks = 20000;
    static constexpr int kMaxLinkChars = 8192;

    // Opens the browser's own find bar over the page.
    virtual void openFind() = 0;
    // Highlights the next occurrence of text in the page.
    virtual void find(const QString& text) = 0;

    // Clears the cache and the browsing history of the tool's own browser
    // profile (every browser of the tool), never other programs' data.
    virtual void clearCacheAndHistory() = 0;

    // When on, a navigation asked for before the browser is first shown waits
    // until then. Pages behind tabs the user may never open cost nothing.
    virtual void setLoadWhenShown(bool on) = 0;

    // A view of documents (the report's PDF, the maker's manual) has the
    // engine's plug-ins and PDF viewer, and shows the local files the tool
    // navigates it to; a view of web pages (the default) has neither.
    virtual void setShowsDocuments(bool on) = 0;

signals:
    // A navigation of the page is about to start (page-initiated ones too).
    // Frames of the page raise neither this nor documentComplete.
    void beforeNavigate(const QUrl& url);
    // A document has finished loading (successfully or not: see
    // showsErrorPage).
    void documentComplete(const QUrl& url);
    // The page's process has ended abnormally (crashed, killed, out of
    // memory): the view shows a notice in the page's place, with a button
    // that loads the page again, as refresh() does.
    void pageProcessEnded();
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
