#pragma once

// The service's way to send mail. Without an SMTP server the message is
// written to the outbox at once. With one, it is queued and sent by a worker
// of its own, retried while the server refuses or cannot be reached, so that
// a slow or failing mail server never slows or changes an answer. The queue
// is in memory and bounded: mail not yet sent when the service stops is
// lost (and said so in the log).

#include "server/mail/Mailer.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

namespace brevant::server {

struct MailQueueSettings
{
    int attempts = 6; // sends of one message before it is given up
    int64_t firstRetryMs = 2000; // doubling after each failure
    std::size_t maxQueued = 1000;
};

class MailQueue
{
public:
    using Settings = MailQueueSettings;

    explicit MailQueue(Mailer& mailer, Settings settings = {});
    ~MailQueue();
    MailQueue(const MailQueue&) = delete;
    MailQueue& operator=(const MailQueue&) = delete;

    // Outbox: the Mailer's result. SMTP: ok when the message was queued
    // (false only when the queue is full).
    MailResult enqueue(const MailMessage& message);
    // Waits until nothing is queued or being sent, at most timeout; true
    // when the queue is empty.
    bool drain(std::chrono::milliseconds timeout);

    const MailSettings& settings() const { return mailer_.settings(); }

private:
    struct Pending
    {
        MailMessage message;
        int attempts = 0;
        std::chrono::steady_clock::time_point due;
    };
    void work();

    Mailer& mailer_;
    Settings settings_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Pending> queue_;
    bool sending_ = false;
    bool stopping_ = false;
    std::thread worker_;
};

} // namespace brevant::server
