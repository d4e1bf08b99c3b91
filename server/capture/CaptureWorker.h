#pragma once

// Captures queued report pages in headless WebEngine views, a few at a time,
// serving accounts in turn. Every request a captured page makes (the page,
// its redirects, frames, scripts, images) passes the same address rule as
// the page itself, and leaves through the capture gate. Lives on the Qt main
// thread; wake() may be called from any thread.

// Qt first: moc reads the standard library's <concepts> (which the records
// use) correctly only after Qt's own headers.
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include "server/storage/Store.h"

#include <memory>
#include <vector>

class QWebEngineProfile;
class QWebEngineView;
class QWebEngineUrlRequestInterceptor;

namespace brevant::server {

struct CaptureSettings
{
    int timeoutMs = 60000;
    int parallel = 3;
    bool allowPrivate = false;
    qint64 maxPngBytes = 12 << 20;
};

class CaptureWorker : public QObject
{
    Q_OBJECT
public:
    explicit CaptureWorker(Store& store, CaptureSettings settings = {}, QObject* parent = nullptr);
    ~CaptureWorker() override;

    void start();
    // Thread-safe: look for queued pages now.
    void wake();

private:
    struct Slot;
    void next();
    void begin(Slot& slot, const CaptureJob& job);
    void onLoadFinished(Slot& slot, bool ok);
    void grabPage(Slot& slot);
    void finish(Slot& slot, int status, const QByteArray& png, const QString& error);

    Store& store_;
    CaptureSettings settings_;
    std::unique_ptr<QWebEngineUrlRequestInterceptor> interceptor_;
    QWebEngineProfile* profile_ = nullptr;
    std::vector<std::unique_ptr<Slot>> slots_;
    QTimer poll_;
};

} // namespace brevant::server
