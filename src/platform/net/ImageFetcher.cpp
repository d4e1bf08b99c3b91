#include "platform/net/ImageFetcher.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace brevant {

ImageFetcher::ImageFetcher(QObject* parent)
    : QObject(parent)
    , network_(new QNetworkAccessManager(this))
{ }

ImageFetcher::~ImageFetcher()
{
    // The replies are the manager's children; aborting them first keeps their
    // finished signals from reaching receivers while everything goes.
    for (QNetworkReply* reply : network_->findChildren<QNetworkReply*>()) {
        reply->disconnect();
        reply->abort();
    }
}

void ImageFetcher::fetch(const QUrl& url, QObject* receiver, Done done)
{
    QNetworkRequest request(url);
    request.setTransferTimeout(kTransferTimeoutMs);
    QNetworkReply* reply = network_->get(request);
    ++running_;
    // A receiver that goes first takes its fetch with it.
    const QMetaObject::Connection abortWithReceiver = connect(receiver, &QObject::destroyed, reply, [reply] {
        QObject::disconnect(reply, &QNetworkReply::finished, nullptr, nullptr);
        reply->abort();
        reply->deleteLater();
    });
    connect(reply, &QNetworkReply::destroyed, this, [this] { --running_; });
    connect(reply, &QNetworkReply::finished, receiver, [reply, abortWithReceiver, done = std::move(done)] {
        QObject::disconnect(abortWithReceiver);
        reply->deleteLater();
        QImage image;
        if (reply->error() == QNetworkReply::NoError)
            image.loadFromData(reply->readAll());
        done(image);
    });
}

} // namespace brevant
