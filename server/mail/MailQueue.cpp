#include "server/mail/MailQueue.h"

namespace brevant::server {

MailQueue::MailQueue(Mailer& mailer)
    : mailer_(mailer)
{ }

MailResult MailQueue::enqueue(const MailMessage& message)
{
    return mailer_.send(message);
}

} // namespace brevant::server
