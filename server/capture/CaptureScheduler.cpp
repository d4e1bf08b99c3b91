#include "server/capture/CaptureScheduler.h"

#include <QMetaObject>
#include <QPointer>
#include <iostream>
#include <vector>

namespace brevant::server {

namespace {
constexpr int kPageProcessTries = 2;
}

CaptureScheduler::CaptureScheduler(
    Store& store, CaptureEngine& engine, SchedulerSettings settings, QObject* parent)
    : QObject(parent)
    , store_(store)
    , engine_(engine)
    , settings_(settings)
{
    settings_.parallel = std::max(1, settings_.parallel);
    poll_.setInterval(std::max(10, settings_.pollMs));
    connect(&poll_, &QTimer::timeout, this, &CaptureScheduler::next);
}

void CaptureScheduler::start()
{
    poll_.start();
    next();
}

void CaptureScheduler::wake()
{
    QMetaObject::invokeMethod(this, &CaptureScheduler::next, Qt::QueuedConnection);
}

void CaptureScheduler::next()
{
    while (running() < settings_.parallel) {
        std::vector<int64_t> busy;
        for (const auto& [pageId, run] : running_)
            busy.push_back(pageId);
        std::optional<CaptureJob> job;
        try {
            job = store_.nextCapture(busy);
        } catch (const std::exception& e) {
            std::cerr << "brevant-report-service: capture queue: " << e.what() << std::endl;
            return;
        }
        if (!job)
            return;
        begin(*job, 1);
    }
}

void CaptureScheduler::begin(const CaptureJob& job, int attempt)
{
    const uint64_t ticket = nextTicket_++;
    running_[job.pageId] = Running { job, ticket, attempt };
    QPointer<CaptureScheduler> self(this);
    const int64_t pageId = job.pageId;
    engine_.capture(job, [self, pageId, ticket](CaptureResult result) {
        if (self)
            self->finished(pageId, ticket, std::move(result));
    });
}

void CaptureScheduler::finished(int64_t pageId, uint64_t ticket, CaptureResult result)
{
    auto it = running_.find(pageId);
    // An engine that reports twice must not record a later capture's outcome.
    if (it == running_.end() || it->second.ticket != ticket) {
        std::cerr << "brevant-report-service: a capture was reported twice; the second is ignored"
                  << std::endl;
        return;
    }
    const Running run = it->second;
    running_.erase(it);
    // A page whose process died may be fine (the process was killed for
    // memory, or another page's fault took it): one more try, on a page of
    // its own like every capture.
    if (!result.ok && result.pageProcessEnded && run.attempt < kPageProcessTries) {
        std::cerr << "brevant-report-service: capture of page " << pageId << " failed (" << result.error
                  << "); trying it once more" << std::endl;
        begin(run.job, run.attempt + 1);
        return;
    }
    try {
        store_.finishCapture(
            pageId, result.ok ? 2 : 1, result.ok ? result.data : std::string(), result.error, result.loadMs);
    } catch (const std::exception& e) {
        std::cerr << "brevant-report-service: storing a capture: " << e.what() << std::endl;
    }
    emit captureFinished(pageId, result.ok);
    next();
}

} // namespace brevant::server
