#pragma once

// Fetches images over HTTP(S) for the window: the databases' logos on the
// wait panels. Only pictures are taken, and only small ones. Whoever owns the fetcher owns every fetch it
// runs: destroying it aborts them, so nothing outlives the form nor the plug-in library.

#include <QImage>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QUrl>
#include <functional>

class QNetworkAccessManager;

namespace brevant {

class ImageFetcher : public QObject
{
    Q_OBJECT
public:
    explicit ImageFetcher(QObject* parent = nullptr);
    ~ImageFetcher() override;

    // Called once with the decoded image, or a null image when the address
    // gave no picture (unreachable, an HTTP error, not an image).
    using Done = std::function<void(const QImage&)>;

    // Starts fetching url. done runs later, on this thread, unless receiver
    // is destroyed first: then the fetch is aborted and done never runs.
    void fetch(const QUrl& url, QObject* receiver, Done done);

    // Authorities trusted for https:// besides the system's, from a PEM file
    // (empty: the system's only).
    void setExtraAuthorities(const QString& pemFile);

    // Fetches still running.
    int running() const { return running_; }

    // A fetch that moves no data for this long ends without a picture.
    static constexpr int kTransferTimeoutMs = 30000;
    // An answer longer than this, or of a type other than a picture, ends
    // the fetch without a picture, as does a picture wider or taller than
    // kMaxSide pixels.
    static constexpr qint64 kMaxBytes = qint64(1) << 20;
    static constexpr int kMaxSide = 4096;

private:
    QNetworkAccessManager* network_;
    QList<QSslCertificate> extraAuthorities_;
    int running_ = 0;
};

} // namespace brevant
