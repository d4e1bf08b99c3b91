#include "server/mail/MailQueue.h"

#include <algorithm>
#include <iostream>

namespace brevant::server {

MailQueue::MailQueue(Mailer& mailer, Settings settings)
    : mailer_(mailer)
    , settings_(settings)
{ }

MailQueue::~MailQueue()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        if (!queue_.empty())
            std::cerr << "brevant-report-service: " << queue_.size()
                      << " mail(s) not sent before the service stopped" << std::endl;
    }
    changed_.notify_all();
    if (worker_.joinable())
        worker_.join();
}

MailResult MailQueue::enqueue(const MailMessage& message)
{
    if (mailer_.settings().smtpUrl.empty())
        return mailer_.send(message);
    std::lock_guard lock(mutex_);
    if (queue_.size() >= settings_.maxQueued)
        return MailResult { false, mailer_.settings().smtpUrl, "the service's mail queue is full" };
    queue_.push_back(Pending { message, 0, std::chrono::steady_clock::now() });
    if (!worker_.joinable())
        worker_ = std::thread([this] { work(); });
    changed_.notify_all();
    return MailResult { true, mailer_.settings().smtpUrl, {} };
}

bool MailQueue::drain(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return queue_.empty() && !sending_; });
}

void MailQueue::work()
{
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (queue_.empty()) {
            changed_.wait(lock);
            continue;
        }
        auto next = std::min_element(
            queue_.begin(), queue_.end(), [](const Pending& a, const Pending& b) { return a.due < b.due; });
        if (next->due > std::chrono::steady_clock::now()) {
            changed_.wait_until(lock, next->due);
            continue;
        }
        Pending p = std::move(*next);
        queue_.erase(next);
        sending_ = true;
        lock.unlock();
        MailResult sent = mailer_.send(p.message);
        lock.lock();
        sending_ = false;
        if (!sent.ok) {
            if (++p.attempts < settings_.attempts) {
                p.due = std::chrono::steady_clock::now()
                    + std::chrono::milliseconds(settings_.firstRetryMs << std::min(p.attempts - 1, 20));
                queue_.push_back(std::move(p));
            } else {
                std::cerr << "brevant-report-service: mail to " << headerSafe(p.message.to)
                          << " given up after " << p.attempts << " attempts: " << sent.error << std::endl;
            }
        }
        changed_.notify_all();
    }
}

} // namespace brevant::server
