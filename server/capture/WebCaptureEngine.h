#pragma once

// Captures report pages in headless WebEngine views. Every request a
// captured page makes (the page, its redirects, frames, scripts, images)
// passes the same address rule as the page itself, and leaves through the
// capture gate. Lives on the Qt main thread.

// Qt first: moc reads the standard library's <concepts> (which the records
// use) correctly only after Qt's own headers.
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include "server/capture/CaptureEngine.h"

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

class WebCaptureEngine : public QObject, public CaptureEngine
{
    Q_OBJECT
public:
    explicit WebCaptureEngine(CaptureSettings settings = {}, QObject* parent = nullptr);
    ~WebCaptureEngine() override;

    // At most settings.parallel captures at once.
    void capture(const CaptureJob& job, Done done) override;

private:
    struct Slot;
    void start();
    void begin(Slot& slot, const CaptureJob& job);
    void onLoadFinished(Slot& slot, bool ok);
    void grabPage(Slot& slot);
    void finish(Slot& slot, int status, const QByteArray& png, const QString& error);

    CaptureSettings settings_;
    std::unique_ptr<QWebEngineUrlRequestInterceptor> interceptor_;
    QWebEngineProfile* profile_ = nullptr;
    std::vector<std::unique_ptr<Slot>> slots_;
};

} // namespace brevant::server
