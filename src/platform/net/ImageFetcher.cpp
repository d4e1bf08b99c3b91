#include "platform/net/ImageFetcher.h"

#include <QBuffer>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>

#include <memory>

namespace brevant {

namespace {

// Whether an answer's type is a picture the fetcher decodes. SVG is a
// document rather than a picture and is not taken.
bool isImageType(const QVariant& header)
{
    const QString type = header.toString().section(QLatin1Char(';'), 0, 0).trimmed().toLower();
    return type.startsWith(QLatin1String("image/")) && type != QLatin1String("image/svg+xml");
}

// The picture in the bytes, or a null image when they are none or would
// unpack to more than a logo ever needs.
QImage decode(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > ImageFetcher::kMaxSide || size.height() > ImageFetcher::kMaxSide)
        return {};
    return reader.read();
}

} // namespace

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

void ImageFetcher::setExtraAuthorities(const QString& pemFile)
{
    extraAuthorities_ = pemFile.isEmpty() ? QList<QSslCertificate>() : QSslCertificate::fromPath(pemFile);
}

void ImageFetcher::fetch(const QUrl& url, QObject* receiver, Done done)
{
    QNetworkRequest request(url);
    request.setTransferTimeout(kTransferTimeoutMs);
    if (!extraAuthorities_.isEmpty()) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(extraAuthorities_);
        request.setSslConfiguration(tls);
    }
    QNetworkReply* reply = network_->get(request);
    // The network thread reads no further ahead than this; what arrives is
    // taken out of the reply as it comes, so that the cap below holds however
    // the answer is cut into pieces.
    reply->setReadBufferSize(kMaxBytes + 1);
    ++running_;
    // Anything but a picture, or a picture larger than a logo can be, is
    // dropped as soon as it shows: it is not read into memory.
    auto refused = std::make_shared<bool>(false);
    auto bytes = std::make_shared<QByteArray>();
    const auto refuse = [reply, refused] {
        if (*refused)
            return;
        *refused = true;
        reply->abort();
    };
    connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, refuse] {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status >= 300 && status < 400)
            return;
        if (!isImageType(reply->header(QNetworkRequest::ContentTypeHeader))
            || reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() > kMaxBytes)
            refuse();
    });
    connect(reply, &QNetworkReply::readyRead, reply, [reply, refuse, refused, bytes] {
        if (*refused)
            return;
        bytes->append(reply->read(kMaxBytes + 1 - bytes->size()));
        if (bytes->size() > kMaxBytes)
            refuse();
    });
    // A receiver that goes first takes its fetch with it.
    const QMetaObject::Connection abortWithReceiver = connect(receiver, &QObject::destroyed, reply, [reply] {
        QObject::disconnect(reply, &QNetworkReply::finished, nullptr, nullptr);
        reply->abort();
        reply->deleteLater();
    });
    connect(reply, &QNetworkReply::destroyed, this, [this] { --running_; });
    connect(reply, &QNetworkReply::finished, receiver,
        [reply, abortWithReceiver, refused, bytes, done = std::move(done)] {
            QObject::disconnect(abortWithReceiver);
            reply->deleteLater();
            QImage image;
            if (!*refused && reply->error() == QNetworkReply::NoError) {
                bytes->append(reply->read(kMaxBytes + 1 - bytes->size()));
                if (bytes->size() <= kMaxBytes)
                    image = decode(*bytes);
            }
            done(image);
        });
}

} // namespace brevant
