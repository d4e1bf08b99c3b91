// ReportService: construction, clocks, sessions and the dispatch of actions.

#include "server/service/ReportService.h"

#include "server/service/ServiceText.h"

#include <chrono>
#include <ctime>

namespace brevant::server {

using namespace detail;

// A bare error answer: no guid and no profile. messagetype 2 is what marks it as an error.
TKLEVResponse refusal(int statuscd, const std::string& message)
{
    TKLEVResponse a;
    a.statuscd = statuscd;
    a.messagetext = message;
    a.messagetype = 2;
    return a;
}

TKLEVResponse refusalOf(int requestCode, const std::string& message)
{
    // The code the client shows as an error for each action.
    int shown = requestCode == code::EmailReport                      ? code::EmailReport
        : requestCode == code::UpdateDetails                          ? code::UpdateDetails
        : requestCode == code::Login || requestCode == code::Reminder ? code::Refused
        : requestCode == code::Register                               ? code::RegisterRefused
                                                                      : code::Failed;
    return refusal(shown, message);
}

namespace {

LoginGuard::Settings loginGuardSettings(const ServiceOptions& o)
{
    LoginGuard::Settings s;
    s.perName = o.loginPerName;
    s.perAddress = o.loginPerAddress;
    s.perPair = o.loginPerPair;
    s.maxWaitMs = o.loginMaxWaitMs;
    return s;
}

} // namespace

ReportService::ReportService(
    Store& store, Mailer& mailer, PdfComposer* composer, ServiceOptions options, Clock clock)
    : store_(store)
    , mail_(mailer)
    , composer_(composer)
    , options_(std::move(options))
    , clock_(std::move(clock))
    , testClock_(static_cast<bool>(clock_))
    , loginGuard_(store_, loginGuardSettings(options_))
    , reminderLimits_(store_, options_.reminderWindowMs)
    , registrationLimits_(store_, 3600'000)
{
    if (!clock_)
        clock_ = [] { return static_cast<int64_t>(std::time(nullptr)); };
}

int64_t ReportService::now() const
{
    return clock_();
}

int64_t ReportService::nowMs() const
{
    // Under a test clock, the milliseconds follow that clock's seconds, so that throttles move
    // with the test's time.
    if (testClock_)
        return clock_() * 1000;
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string ReportService::today() const
{
    std::time_t t = static_cast<std::time_t>(now());
    std::tm tm {};
    localtime_r(&t, &tm);
    // MM/DD/YYYY needs 10 characters plus the terminator, which fits in 16.
    char buf[16];
    std::strftime(buf, sizeof buf, "%m/%d/%Y", &tm);
    return buf;
}

std::optional<Account> ReportService::sessionAccount(const TKLEVRequest& r)
{
    // The store is given the current time and a new expiry of now plus sessionSeconds. An empty id
    // means no valid session.
    auto id = store_.sessionAccount(r.userprofile.guid, now(), now() + options_.sessionSeconds);
    if (!id)
        return std::nullopt;
    return store_.accountById(*id);
}

TKLEVResponse ReportService::signedIn(
    int statuscd, const std::string& message, const Account& a, const TKLEVRequest& r)
{
    TKLEVResponse ans;
    ans.statuscd = statuscd;
    ans.messagetext = message;
    // The answer's token is the request's, which is why login and registration pass a copy
    // carrying the new guid.
    ans.guid = r.userprofile.guid;
    TUserProfile p;
    p.guid = r.userprofile.guid;
    p.firstname = a.firstname;
    p.lastname = a.lastname;
    p.username = a.username;
    // No answer carries a password: not even the one the request brought,
    // which would otherwise travel back in every later request.
    p.notifyme = a.notifyme;
    ans.userprofile = p;
    return ans;
}

TKLEVResponse ReportService::handle(const TKLEVRequest& r, const RequestContext& c)
{
    // The first switch answers the actions that need no session. The five that do need one break
    // out to the session check, and any other code is refused with its number.
    switch (r.statuscd) {
    case code::Login:
        return login(r, c);
    case code::Register:
        return registerAccount(r);
    case code::Search:
        return search(r);
    case code::Reminder:
        return reminder(r, c);
    case code::Logout: {
        // Known or not, the token works no more; the answer says the same.
        store_.endSession(r.userprofile.guid);
        TKLEVResponse a;
        a.statuscd = code::Logout;
        a.messagetext = "You have been logged out.";
        return a;
    }
    case code::EmailReport:
    case code::AddPage:
    case code::Refresh:
    case code::PrintReport:
    case code::UpdateDetails:
        break;
    default:
        return refusal(
            code::Failed, "The service does not know the action " + std::to_string(r.statuscd) + ".");
    }
    auto account = sessionAccount(r);
    if (!account) {
        // Answer with the code the client shows for this action, so that the
        // user learns why nothing happened.
        return refusalOf(r.statuscd, kSessionExpired);
    }
    switch (r.statuscd) {
    case code::EmailReport:
        return emailReport(r, *account);
    case code::AddPage:
        return addPage(r, *account);
    case code::Refresh:
        return refresh(r, *account);
    case code::PrintReport:
        return printReport(r, *account, c);
    // Only UpdateDetails can reach this default, since the first switch let just these five
    // through.
    default:
        return updateDetails(r, *account);
    }
}

} // namespace brevant::server
