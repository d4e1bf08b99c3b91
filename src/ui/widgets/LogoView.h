#pragma once

// Shows one image fetched from the web: the databases' logos on the wait
// panels. A plain picture costs far less than an embedded browser. The
// picture comes through the fetcher its owner gives it; the view itself
// opens no connection.

#include "platform/net/ImageFetcher.h"

#include <QLabel>
#include <QPointer>
#include <QUrl>

class LogoView : public QLabel
{
    Q_OBJECT
    // Shown in place of an image that could not be fetched.
    Q_PROPERTY(QString altText READ altText WRITE setAltText)
public:
    explicit LogoView(QWidget* parent = nullptr);

    // Where pictures come from. Without one (or once it is gone) every
    // address gives no picture.
    void setFetcher(brevant::ImageFetcher* fetcher) { fetcher_ = fetcher; }

    // Fetches the image at url and shows it, scaled to fit; replaces an
    // earlier fetch still running.
    void navigate(const QUrl& url);
    QUrl url() const { return url_; }
    bool hasImage() const { return !image_.isNull(); }
    QString altText() const { return altText_; }
    void setAltText(const QString& text) { altText_ = text; }

signals:
    // The fetch ended; ok is false when no image could be shown.
    void documentComplete(bool ok);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void showImage();

    QUrl url_;
    QPixmap image_;
    QString altText_;
    QPointer<brevant::ImageFetcher> fetcher_;
    unsigned fetch_ = 0;
    bool fetching_ = false;
};
