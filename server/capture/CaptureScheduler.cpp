#include "server/capture/CaptureScheduler.h"

#include "server/auth/Credentials.h"

#include <QMetaObject>
#include <QPointer>
#include <cstring>
#include <ctime>
#include <iostream>
#include <unistd.h>
#include <vector>

namespace brevant::server {

namespace {
constexpr int kPageProcessTries = 2;
}

std::string captureWorkerName()
{
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0)
        std::strcpy(host, "host");
    return std::string(host) + "/" + std::to_string(::getpid()) + "/" + randomToken().substr(0, 8);
}

CaptureScheduler::CaptureScheduler(
    CaptureQueue& queue, CaptureEngine& engine, SchedulerSettings settings, QObject* parent)
    : QObject(parent)
    , queue_(queue)
    , engine_(engine)
    , settings_(std::move(settings))
{
    settings_.parallel = std::max(1, settings_.parallel);
    settings_.leaseSeconds = std::max(2, settings_.leaseSeconds);
    if (settings_.worker.empty())
        settings_.worker = captureWorkerName();
    poll_.setInterval(std::max(10, settings_.pollMs));
    connect(&poll_, &QTimer::timeout, this, &CaptureScheduler::next);
    renew_.setInterval(settings_.leaseSeconds * 1000 / 3);
    connect(&renew_, &QTimer::timeout, this, &CaptureScheduler::renew);
}

void CaptureScheduler::start()
{
    poll_.start();
    renew_.start();
    next();
}

void CaptureScheduler::wake()
{
    QMetaObject::invokeMethod(this, &CaptureScheduler::next, Qt::QueuedConnection);
}

namespace {
int64_t secondsNow()
{
    return static_cast<int64_t>(std::time(nullptr));
}
} // namespace

void CaptureScheduler::next()
{
    while (running() < settings_.parallel) {
        std::optional<CaptureJob> job;
        try {
            job = queue_.claim(settings_.worker, secondsNow(), settings_.leaseSeconds);
        } catch (const std::exception& e) {
            std::cerr << "brevant-report-service: capture queue: " << e.what() << std::endl;
            return;
        }
        if (!job)
            return;
        // Tries on this worker, counted apart from the queue's claims of the page.
        begin(*job, 1);
    }
}

void CaptureScheduler::renew()
{
    for (const auto& [pageId, run] : running_) {
        try {
            if (!queue_.renew(pageId, settings_.worker, secondsNow(), settings_.leaseSeconds))
                std::cerr << "brevant-report-service: the lease of page " << pageId
                          << " ended before its capture; another worker has it" << std::endl;
        } catch (const std::exception& e) {
            // The next renewal tries again; the lease outlasts a short outage.
            std::cerr << "brevant-report-service: renewing a capture lease: " << e.what() << std::endl;
            return;
        }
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
        // False when the lease went to another worker meanwhile: its
        // outcome, not this one, is the page's.
        if (result.ok)
            queue_.complete(pageId, settings_.worker,
                StoredCapture { result.format.empty() ? "png" : result.format, result.data, result.note },
                result.loadMs);
        else
            queue_.fail(pageId, settings_.worker, result.error, false);
    } catch (const std::exception& e) {
        std::cerr << "brevant-report-service: storing a capture: " << e.what() << std::endl;
    }
    emit captureFinished(pageId, result.ok);
    next();
}

} // namespace brevant::server
