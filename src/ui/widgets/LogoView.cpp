#include "ui/widgets/LogoView.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace {
QNetworkAccessManager* network()
{
    static QNetworkAccessManager* manager = new QNetworkAccessManager;
    return manager;
}
} // namespace

LogoView::LogoView(QWidget* parent)
    : QLabel(parent)
{
    setAlignment(Qt::AlignCenter);
    setWordWrap(true);
}

LogoView::~LogoView()
{
    if (reply_) {
        reply_->disconnect(this);
        reply_->abort();
        reply_->deleteLater();
    }
}

void LogoView::navigate(const QUrl& url)
{
    if (reply_) {
        reply_->disconnect(this);
        reply_->abort();
        reply_->deleteLater();
    }
    url_ = url;
    QNetworkRequest request(url);
    request.setTransferTimeout(30000);
    reply_ = network()->get(request);
    connect(reply_, &QNetworkReply::finished, this, [this] {
        QNetworkReply* reply = reply_;
        reply_ = nullptr;
        reply->deleteLater();
        QPixmap image;
        const bool ok = reply->error() == QNetworkReply::NoError && image.loadFromData(reply->readAll());
        image_ = ok ? image : QPixmap();
        showImage();
        emit documentComplete(ok);
    });
}

void LogoView::showImage()
{
    if (image_.isNull()) {
        setText(reply_ ? QString() : altText_);
        return;
    }
    setPixmap(image_.size().width() > width() || image_.size().height() > height()
            ? image_.scaled(size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)
            : image_);
}

void LogoView::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    showImage();
}
