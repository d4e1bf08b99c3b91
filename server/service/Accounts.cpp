// ReportService: accounts - login and its throttling, registration, password reminders, details.

#include "server/service/ReportService.h"

#include "server/auth/Credentials.h"
#include "server/service/ServiceText.h"

#include <algorithm>
#include <iostream>

namespace brevant::server {

using namespace detail;

// Every request gets its lane here. A registration can be refused here, before any hashing. Only a
// login with both a name and a password goes on to the login guard. The name is trimmed and
// lowered, so that " Ann" and "ann" count as one name.
Admission ReportService::admit(const TKLEVRequest& r, const RequestContext& c)
{
    Admission a;
    a.lane = laneOf(r);
    // A non-empty result from take means this address has passed registrationsPerAddress within
    // the hour. With the option at 0 the && stops first, so take is never called.
    if (r.statuscd == code::Register && options_.registrationsPerAddress > 0
        && registrationLimits_.take(
            { { "register-address:" + c.clientAddress, options_.registrationsPerAddress } }, nowMs())) {
        a.refusal = refusal(code::RegisterRefused,
            "Too many accounts have been registered from your address in the last hour. Please try again "
            "later.");
        return a;
    }
    std::string name = lowered(trimmed(r.userprofile.username));
    // Other actions, and logins missing a name or a password, are admitted at once with no delay;
    // login() then refuses the empty ones with its own message.
    if (r.statuscd != code::Login || name.empty() || r.userprofile.password.empty())
        return a;
    // An empty result means the turn of this attempt would come too late, and it is refused;
    // otherwise the value is how long to hold it back.
    auto wait = loginGuard_.admit(name, c.clientAddress, nowMs());
    if (!wait) {
        a.refusal = refusal(code::Refused,
            "There have been too many failed logins for this user name or from your address. "
            "Please wait a few minutes and try again.");
        return a;
    }
    a.delayMs = *wait;
    // The lookup uses the trimmed name as typed, the same lookup login() makes. Only the guard's
    // counters use the lowered form.
    a.urgent = store_.accountByName(trimmed(r.userprofile.username)).has_value();
    return a;
}

// Chooses the lane from the action code alone. Password hashing goes to Hashing and report drawing
// goes to Rendering, so that neither holds up lists and searches on Quick.
WorkLane ReportService::laneOf(const TKLEVRequest& r)
{
    switch (r.statuscd) {
    case code::Login:
    case code::Register:
    case code::Reminder:
        return WorkLane::Hashing;
    case code::UpdateDetails:
        // A change of details hashes only when it carries a password; without one it is quick
        // work.
        return r.userprofile.password.empty() ? WorkLane::Quick : WorkLane::Hashing;
    case code::PrintReport:
    case code::EmailReport:
        return WorkLane::Rendering;
    default:
        return WorkLane::Quick;
    }
}

TKLEVResponse ReportService::login(const TKLEVRequest& r, const RequestContext& c)
{
    const auto& up = r.userprofile;
    if (trimmed(up.username).empty() || up.password.empty())
        return refusal(code::Refused, "Please enter your user name and password.");
    auto account = store_.accountByName(trimmed(up.username));
    // Every failed login checks two hashes, whether the name exists or not and
    // whether a reminder is pending or not, so that the time taken tells
    // nothing.
    bool ok = verifyPassword(account ? account->passwordHash : decoyHash(), up.password) && account;
    if (!ok) {
        // The reminder's hash counts only while unexpired. When there is none, the decoy is
        // checked instead, so that the second hash is still paid.
        bool reset = account && !account->resetHash.empty() && account->resetExpires > now();
        if (verifyPassword(reset ? account->resetHash : decoyHash(), up.password) && reset) {
            // The temporary password of a reminder becomes the password, and
            // whoever was signed in with the old one is signed out.
            store_.updateAccount(
                account->id, account->firstname, account->lastname, account->username, account->resetHash);
            store_.endSessions(account->id, "");
            ok = true;
        }
    }
    // Success and failure are both reported, under the same lowered name that admit() counted, so
    // that the guard's counters and waits stay in step with what it admitted.
    loginGuard_.ended(lowered(trimmed(up.username)), c.clientAddress, nowMs(), ok);
    if (!ok)
        return refusal(code::Refused, "The user name or password is incorrect.");
    // The request is copied with a fresh guid, because signedIn takes the answer's token from the
    // request it is given.
    TKLEVRequest withToken = r;
    withToken.userprofile.guid = randomGuid();
    store_.createSession(withToken.userprofile.guid, account->id, now() + options_.sessionSeconds, now());
    auto answer = signedIn(code::LoggedIn, "Welcome back, " + account->firstname + ".", *account, withToken);
    return withLists(std::move(answer), *account);
}

TKLEVResponse ReportService::registerAccount(const TKLEVRequest& r)
{
    const auto& up = r.userprofile;
    Account a;
    a.firstname = trimmed(up.firstname);
    a.lastname = trimmed(up.lastname);
    a.username = trimmed(up.username);
    // Any value other than 1 is stored as 0.
    a.notifyme = up.notifyme == 1 ? 1 : 0;
    std::vector<std::string> problems;
    if (a.firstname.empty())
        problems.push_back("Please enter your first name.");
    if (a.lastname.empty())
        problems.push_back("Please enter your last name.");
    // Only the presence of an @ is checked, so "a@" passes.
    if (a.username.find('@') == std::string::npos)
        problems.push_back("Please enter a valid e-mail address as your user name.");
    if (up.password.empty())
        problems.push_back("Please enter a password.");
    // All problems are reported at once, one per line, joined with CRLF.
    if (!problems.empty()) {
        std::string text;
        for (const auto& p : problems)
            text += (text.empty() ? "" : "\r\n") + p;
        return refusal(code::RegisterRefused, text);
    }
    // The hash is made only after the input passed, so bad forms cost no hashing.
    a.passwordHash = hashPassword(up.password);
    auto id = store_.createAccount(a);
    // An empty id is answered as the name being taken.
    if (!id)
        return refusal(code::RegisterRefused,
            "The user name " + a.username
                + " is already registered. Please log in or choose another user name.");
    a.id = *id;
    TKLEVRequest withToken = r;
    withToken.userprofile.guid = randomGuid();
    store_.createSession(withToken.userprofile.guid, a.id, now() + options_.sessionSeconds, now());
    // A new account is signed in at once. Unlike login(), no lists are attached.
    return signedIn(code::Registered,
        "Thank you for registering, " + a.firstname + ". You are now logged in.", a, withToken);
}

TKLEVResponse ReportService::reminder(const TKLEVRequest& r, const RequestContext& c)
{
    std::string username = trimmed(r.userprofile.username);
    if (username.empty())
        return refusal(code::Refused, "Please enter your user name.");
    if (auto over
        = reminderLimits_.take({ { "reminder-address:" + c.clientAddress, options_.remindersPerAddress },
                                   { "reminder-name:" + lowered(username), options_.remindersPerName } },
            nowMs())) {
        // over tells which limit was passed: 0 is the first entry (the address), anything else the
        // name.
        return refusal(code::Refused,
            *over == 0
                ? "Too many password reminders have been asked for from your address. Please try again later."
                : "Too many password reminders have been asked for this user name. Please use the last one "
                  "sent, or try again later.");
    }
    // Known or not, the name gets the same answer after the same work, so
    // that reminders cannot be used to find out who has an account.
    std::string sentText
        = "If " + username + " is the user name of an account, a password reminder has been sent to it.";
    if (mail_.settings().smtpUrl.empty())
        sentText += kOutboxNote;
    // The temporary password is made and hashed before the lookup, so an unknown name costs the
    // same hashing as a known one.
    std::string temporary = randomPassword();
    std::string temporaryHash = hashPassword(temporary);
    auto account = store_.accountByName(username);
    if (!account) {
        TKLEVResponse a;
        a.statuscd = code::ReminderSent;
        a.messagetext = sentText;
        return a;
    }
    MailMessage m;
    m.to = account->username;
    m.subject = "Your Brevant password reminder";
    m.body = "Dear " + account->firstname + ",\r\n\r\nYour temporary password is: " + temporary
        + "\r\n\r\nIt is valid for 24 hours, and your current password keeps working until you use it. "
          "After logging in with it, please choose a new password on the My Details page.\r\n";
    // Queued, not sent: the answer is the same, and as quick, whatever the
    // mail server does.
    if (auto queued = mail_.enqueue(m); queued.ok)
        store_.setResetHash(account->id, temporaryHash, now() + options_.reminderSeconds);
    else
        std::cerr << "brevant-report-service: a password reminder could not be queued: " << queued.error
                  << std::endl;
    TKLEVResponse a;
    a.statuscd = code::ReminderSent;
    a.messagetext = sentText;
    return a;
}

TKLEVResponse ReportService::updateDetails(const TKLEVRequest& r, const Account& a)
{
    const auto& up = r.userprofile;
    std::string first = trimmed(up.firstname), last = trimmed(up.lastname), user = trimmed(up.username);
    std::string problem;
    // Failed checks still answer through signedIn, so the client stays signed in. messagetype 2
    // marks the text as an error, as refusal() does.
    if (first.empty() || last.empty())
        problem = "Please enter your first and last name.";
    else if (user.find('@') == std::string::npos)
        problem = "Please enter a valid e-mail address as your user name.";
    if (!problem.empty()) {
        auto answer = signedIn(code::UpdateDetails, problem + " Your details were not changed.", a, r);
        answer.messagetype = 2;
        return answer;
    }
    // The tool sends the password it signed in with along with every change
    // of details: only a different one is a new password.
    std::optional<std::string> hash;
    // Checking the sent password costs one hash, but only a password that fails to match is hashed
    // anew.
    if (!up.password.empty() && !verifyPassword(a.passwordHash, up.password))
        hash = hashPassword(up.password);
    // The user name counts as changed only when it differs in more than letter case.
    const bool newName = lowered(user) != lowered(a.username);
    // Whoever holds a token must not lock the owner out: the password and
    // the user name change only soon after the password was proven.
    if ((hash || newName)
        && now() - store_.sessionProvedAt(r.userprofile.guid) > options_.freshSignInSeconds) {
        auto answer = signedIn(code::UpdateDetails,
            "To change your password or user name, please log out and log in again, then make the change "
            "within "
                + std::to_string(options_.freshSignInSeconds / 60)
                + " minutes. Your details were not changed.",
            a, r);
        answer.messagetype = 2;
        return answer;
    }
    // A false result is taken as the new name being another account's. An empty hash leaves the
    // password unchanged.
    if (!store_.updateAccount(a.id, first, last, user, hash)) {
        auto answer = signedIn(code::UpdateDetails,
            "The user name " + user + " belongs to another account. Your details were not changed.", a, r);
        answer.messagetype = 2;
        return answer;
    }
    // A new password signs out every other session of the account.
    if (hash)
        store_.endSessions(a.id, r.userprofile.guid);
    if (hash || newName) {
        // The old address hears of it, so that a change its owner did not
        // make does not go unnoticed.
        MailMessage m;
        // The message goes to the address before the change, since a is the account as it was
        // before the update.
        m.to = a.username;
        m.subject = "Your Brevant account details were changed";
        m.body = std::string("The ")
            + (hash && newName ? "password and the user name"
                    : hash     ? "password"
                               : "user name")
            + " of the Brevant account of this address " + (newName ? "were" : "was")
            + " changed. If you did not make this change, please ask for a password reminder at once and "
              "contact the service's operator.\r\n";
        mail_.enqueue(m);
    }
    // It is read back so the answer shows what was stored, falling back to the old details if the
    // read fails.
    auto updated = store_.accountById(a.id);
    return signedIn(code::UpdateDetails, "Your details have been updated.", updated ? *updated : a, r);
}

} // namespace brevant::server
