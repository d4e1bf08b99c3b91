#pragma once

// Place-holder of one embedded browser in the stored layout. The browser
// itself comes from the browser factory, so tests can put a fake in its place;
// it is made on first use and fills the host.

#include <QWidget>

namespace brevant {
class WebBrowser;
}

class BrowserHost : public QWidget
{
    Q_OBJECT
    // Shown in the host's place until the browser is first used.
    Q_PROPERTY(QString placeholderText READ placeholderText WRITE setPlaceholderText)
    // A view of documents (PDFs, the tool's own report files) rather than of
    // web pages; see WebBrowser::setShowsDocuments.
    Q_PROPERTY(bool showsDocuments READ showsDocuments WRITE setShowsDocuments)
public:
    explicit BrowserHost(QWidget* parent = nullptr);
    brevant::WebBrowser* browser();
    bool hasBrowser() const { return browser_ != nullptr; }

    QString placeholderText() const { return placeholder_; }
    void setPlaceholderText(const QString& text);
    bool showsDocuments() const { return showsDocuments_; }
    void setShowsDocuments(bool on);

signals:
    // The browser has just been made, on first use: the moment to connect
    // to its events without making it earlier.
    void browserCreated(brevant::WebBrowser* browser);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    brevant::WebBrowser* browser_ = nullptr;
    QString placeholder_;
    bool showsDocuments_ = false;
};
