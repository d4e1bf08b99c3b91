#pragma once

// Hands queued report pages to a capture engine, a few at a time, serving
// accounts in turn, and records each outcome in the store. Pages are
// claimed from the queue for a lease that is renewed while the engine
// works: a scheduler that dies (its process killed, its machine gone) leaves
// its pages to another once their leases end, and whatever it reports after
// losing a page is not stored. Knows nothing of
// browsers: a test drives it with an engine of its own. Lives on the thread
// that made it (the Qt main thread in the service); wake() may be called
// from any thread.

// Qt first: moc reads the standard library's <concepts> (which the records
// use) correctly only after Qt's own headers.
#include <QObject>
#include <QTimer>

#include "server/capture/CaptureEngine.h"
#include "server/storage/Store.h"

#include <cstdint>
#include <map>
#include <string>

namespace brevant::server {

struct SchedulerSettings
{
    // Captures running at once.
    int parallel = 3;
    // How often the queue is looked at without a wake().
    int pollMs = 2000;
    // How long a claimed page stays this scheduler's without a renewal; it
    // is renewed a few times within that.
    int leaseSeconds = 30;
    // Who holds the leases; empty: this host and process.
    std::string worker = {};
};

// A name for this process's leases, unique across machines and restarts.
std::string captureWorkerName();

class CaptureScheduler : public QObject
{
    Q_OBJECT
public:
    CaptureScheduler(CaptureQueue& queue, CaptureEngine& engine, SchedulerSettings settings = {},
        QObject* parent = nullptr);

    void start();
    // Thread-safe: look for queued pages now.
    void wake();

    // Captures handed to the engine and not yet reported back.
    int running() const { return static_cast<int>(running_.size()); }

signals:
    // After an outcome is stored (tests wait on it).
    void captureFinished(qint64 pageId, bool ok);

private:
    struct Running
    {
        CaptureJob job;
        uint64_t ticket = 0;
        int attempt = 1;
    };

    void next();
    void renew();
    void begin(const CaptureJob& job, int attempt);
    void finished(int64_t pageId, uint64_t ticket, CaptureResult result);

    CaptureQueue& queue_;
    CaptureEngine& engine_;
    SchedulerSettings settings_;
    std::map<int64_t, Running> running_;
    uint64_t nextTicket_ = 1;
    QTimer poll_;
    QTimer renew_;
};

} // namespace brevant::server
