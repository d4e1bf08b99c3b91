// ReportService: the lists of reports, searches and pending pages, and the cache of their answers.

#include "server/service/ReportService.h"

#include "server/protocol/AnswerWriter.h"
#include "server/service/ServiceText.h"

namespace brevant::server {

using namespace detail;

// Fills the three list fields of the given answer from one read of the store.
TKLEVResponse ReportService::withLists(TKLEVResponse answer, const Account& a)
{
    auto l = store_.lists(a.id);
    answer.viewdownloadreports = std::move(l.reports);
    answer.viewmysearches = std::move(l.searches);
    answer.pendingimages = std::move(l.pending);
    return answer;
}

TKLEVResponse ReportService::refresh(const TKLEVRequest& r, const Account& a)
{
    return withLists(signedIn(code::Lists, kUpToDate, a, r), a);
}

std::string ReportService::answerBody(const TKLEVRequest& r, const RequestContext& c)
{
    // Copies the shared body. Callers that can hold the pointer avoid this copy by using
    // sharedAnswerBody.
    return *sharedAnswerBody(r, c);
}

std::shared_ptr<const std::string> ReportService::sharedAnswerBody(
    const TKLEVRequest& r, const RequestContext& c)
{
    // Only a refresh with a valid session is cached. Every other answer, including the
    // expired-session refusal from handle(), is encoded each time.
    if (r.statuscd != code::Refresh)
        return std::make_shared<const std::string>(encodeAnswerBody(writeAnswerXml(handle(r, c))));
    auto account = sessionAccount(r);
    if (!account)
        return std::make_shared<const std::string>(encodeAnswerBody(writeAnswerXml(handle(r, c))));
    // The version is read without the lock. A hit needs the same version and the same guid, since
    // the guid is written into the answer.
    uint64_t version = store_.listsVersion(account->id);
    {
        std::lock_guard lock(cacheMutex_);
        for (auto it = cache_.begin(); it != cache_.end(); ++it) {
            if (it->accountId != account->id)
                continue;
            if (it->version == version && it->guid == r.userprofile.guid) {
                // splice moves the hit to the front without copying, so the back always holds the
                // least recently used entry.
                cache_.splice(cache_.begin(), cache_, it);
                return cache_.front().body;
            }
            // Each account has at most one entry, so the first one found decides.
            break;
        }
    }
    auto lists = store_.lists(account->id);
    auto answer = signedIn(code::Lists, kUpToDate, *account, r);
    answer.viewdownloadreports = std::move(lists.reports);
    answer.viewmysearches = std::move(lists.searches);
    answer.pendingimages = std::move(lists.pending);
    auto body = std::make_shared<const std::string>(encodeAnswerBody(writeAnswerXml(answer)));
    if (options_.cachedAnswers > 0) {
        std::lock_guard lock(cacheMutex_);
        std::erase_if(cache_, [&](const CachedAnswer& e) { return e.accountId == account->id; });
        // The entry is stored under the version returned with the lists, not the one read above,
        // so a change in between cannot tag old lists as new.
        cache_.push_front(CachedAnswer { account->id, lists.version, r.userprofile.guid, body });
        if (cache_.size() > options_.cachedAnswers)
            cache_.pop_back();
    }
    return body;
}

} // namespace brevant::server
