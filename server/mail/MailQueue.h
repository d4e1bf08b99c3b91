#pragma once

// The service's way to send mail: every message goes through the queue, so
// that how and when it reaches the Mailer is decided in one place.

#include "server/mail/Mailer.h"

namespace brevant::server {

class MailQueue
{
public:
    explicit MailQueue(Mailer& mailer);

    // Today the message is sent at once and the result is the Mailer's.
    MailResult enqueue(const MailMessage& message);

    const MailSettings& settings() const { return mailer_.settings(); }

private:
    Mailer& mailer_;
};

} // namespace brevant::server
