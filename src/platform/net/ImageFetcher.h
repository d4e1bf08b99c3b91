#pragma once

// Fetches images over HTTP for the window: the databases' logos on the wait
// panels. Whoever owns the fetcher owns every fetch it runs: destroying it
// aborts them, so nothing outlives the form nor the plug-in library.

#include <QImage>
#include <QObject>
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

    // Fetches still running.
    int running() const { return running_; }

    // A fetch that moves no data for this long ends without a picture.
    static constexpr int kTransferTimeoutMs = 30000;

private:
    QNetworkAccessManager* network_;
    int running_ = 0;
};

} // namespace brevant
