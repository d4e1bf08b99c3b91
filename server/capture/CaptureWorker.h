#pragma once

// Captures queued report pages, one at a time, in a headless WebEngine view.
// Lives on the Qt main thread; wake() may be called from any thread.

// Qt first: moc reads the standard library's <concepts> (which the records
// use) correctly only after Qt's own headers.
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include "server/storage/Store.h"

#include <memory>

class QWebEngineView;

namespace brevant::server {

class CaptureWorker : public QObject
{
    Q_OBJECT
public:
    explicit CaptureWorker(Store& store, int timeoutMs = 60000, QObject* parent = nullptr);
    ~CaptureWorker() override;

    void start();
    // Thread-safe: look for queued pages now.
    void wake();

private:
    void next();
    void onLoadFinished(bool ok);
    void grabPage();
    void finish(int status, const QByteArray& png, const QString& error);

    Store& store_;
    int timeoutMs_;
    std::unique_ptr<QWebEngineView> view_;
    QTimer poll_;
    QTimer timeout_;
    QElapsedTimer elapsed_;
    int64_t pageId_ = 0;
    int generation_ = 0;
    bool busy_ = false;
};

} // namespace brevant::server
