#pragma once

// Captures report pages in headless WebEngine views: a page is printed to
// PDF as the engine prints it, and only when that fails kept as a
// screenshot. Every request a captured page makes (the page, its
// redirects, frames, scripts, images) passes the same address rule as the
// page itself, and leaves through the capture gate. Lives on the Qt main
// thread.
//
// Each capture gets a page of its own in a profile of its own, kept in
// memory only: no cookie, cache entry or service worker of one account's
// page reaches another's, and, since the engine never shares a page process
// between profiles, a page that hangs or crashes its process takes no other
// capture with it. When a capture ends the page goes; after a failure its
// process is killed too, so that a page spinning in a script stops taking
// the processor at once instead of whenever the engine gets to it.

// Qt first: moc reads the standard library's <concepts> (which the records
// use) correctly only after Qt's own headers.
#include <QObject>

#include "server/capture/CaptureEngine.h"

#include <memory>
#include <set>

class QWebEngineUrlRequestInterceptor;

namespace brevant::server {

struct CaptureSettings
{
    int timeoutMs = 60000;
    int parallel = 3;
    bool allowPrivate = false;
    qint64 maxPngBytes = 12 << 20;
    // A printed page larger than this is kept as a screenshot instead.
    qint64 maxPdfBytes = 12 << 20;
};

class PageCapture;

class WebCaptureEngine : public QObject, public CaptureEngine
{
    Q_OBJECT
public:
    explicit WebCaptureEngine(CaptureSettings settings = {}, QObject* parent = nullptr);
    ~WebCaptureEngine() override;

    void capture(const CaptureJob& job, Done done) override;

    // Captures whose page (and profile) still exist.
    int pagesAlive() const { return static_cast<int>(captures_.size()); }

signals:
    // The page of a capture has a process (tests kill it from outside).
    void pageProcessStarted(qint64 pageId, qint64 pid);

private:
    friend class PageCapture;

    CaptureSettings settings_;
    std::unique_ptr<QWebEngineUrlRequestInterceptor> interceptor_;
    std::set<PageCapture*> captures_;
};

} // namespace brevant::server
