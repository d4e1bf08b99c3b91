#include "server/service/ReportService.h"

#include "platform/text/AsciiCase.h"
#include "server/auth/Credentials.h"
#include "server/protocol/AnswerWriter.h"
#include "server/protocol/QueryText.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace brevant::server {

namespace {

const char* const kSessionExpired = "Your session has expired or you are not logged in. Please log in again.";
const char* const kUpToDate = "Your reports, searches and pending pages are up to date.";

std::string trimmed(const std::string& s)
{
    auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return {};
    auto e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

std::string inQuotes(const std::string& s)
{
    return "\"" + s + "\"";
}

std::string lowered(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

const char* const kOutboxNote = " (This service does not send mail: your mail was written to the outbox.)";

} // namespace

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

ReportService::ReportService(
    Store& store, Mailer& mailer, PdfComposer* composer, ServiceOptions options, Clock clock)
    : store_(store)
    , mailer_(mailer)
    , composer_(composer)
    , options_(std::move(options))
    , clock_(std::move(clock))
    , testClock_(static_cast<bool>(clock_))
    , loginsByName_(options_.loginPerName)
    , loginsByAddress_(options_.loginPerAddress)
    , remindersByName_(options_.remindersPerName, options_.reminderWindowMs)
    , remindersByAddress_(options_.remindersPerAddress, options_.reminderWindowMs)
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
    if (testClock_)
        return clock_() * 1000;
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string ReportService::today() const
{
    std::time_t t = static_cast<std::time_t>(now());
    std::tm tm {};
    localtime_r(&t, &tm);
    char buf[16];
    std::strftime(buf, sizeof buf, "%m/%d/%Y", &tm);
    return buf;
}

uint32_t ReportService::averageSeconds(int websiteId)
{
    if (auto measured = store_.averageLoadSeconds(websiteId))
        return *measured;
    auto it = options_.defaultSeconds.find(websiteId);
    return it != options_.defaultSeconds.end() ? it->second : 8;
}

std::optional<std::string> ReportService::reportFile(const std::string& token) const
{
    // A braced GUID and nothing else: the name never leaves the folder.
    static constexpr std::string_view kForm = "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}";
    if (token.size() != kForm.size())
        return std::nullopt;
    for (std::size_t i = 0; i < kForm.size(); ++i) {
        const char c = token[i];
        const bool hex = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
        if (kForm[i] == 'X' ? !hex : c != kForm[i])
            return std::nullopt;
    }
    auto path = std::filesystem::path(options_.reportsDir) / (token + ".pdf");
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        return std::nullopt;
    return path.string();
}

std::optional<Account> ReportService::sessionAccount(const TKLEVRequest& r)
{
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

TKLEVResponse ReportService::withLists(TKLEVResponse answer, const Account& a)
{
    auto l = store_.lists(a.id);
    answer.viewdownloadreports = std::move(l.reports);
    answer.viewmysearches = std::move(l.searches);
    answer.pendingimages = std::move(l.pending);
    return answer;
}

std::string ReportService::answerBody(const TKLEVRequest& r, const RequestContext& c)
{
    return *sharedAnswerBody(r, c);
}

std::shared_ptr<const std::string> ReportService::sharedAnswerBody(
    const TKLEVRequest& r, const RequestContext& c)
{
    if (r.statuscd != code::Refresh)
        return std::make_shared<const std::string>(encodeAnswerBody(writeAnswerXml(handle(r, c))));
    auto account = sessionAccount(r);
    if (!account)
        return std::make_shared<const std::string>(encodeAnswerBody(writeAnswerXml(handle(r, c))));
    uint64_t version = store_.listsVersion(account->id);
    {
        std::lock_guard lock(cacheMutex_);
        for (auto it = cache_.begin(); it != cache_.end(); ++it) {
            if (it->accountId != account->id)
                continue;
            if (it->version == version && it->guid == r.userprofile.guid) {
                cache_.splice(cache_.begin(), cache_, it);
                return cache_.front().body;
            }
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
        cache_.push_front(CachedAnswer { account->id, lists.version, r.userprofile.guid, body });
        if (cache_.size() > options_.cachedAnswers)
            cache_.pop_back();
    }
    return body;
}

Admission ReportService::admit(const TKLEVRequest& r, const RequestContext& c)
{
    Admission a;
    std::string name = lowered(trimmed(r.userprofile.username));
    if (r.statuscd != code::Login || name.empty() || r.userprofile.password.empty())
        return a;
    int64_t t = nowMs();
    std::lock_guard lock(guardMutex_);
    int64_t slot = std::max(loginsByName_.slot(name, t), loginsByAddress_.slot(c.clientAddress, t));
    if (slot - t > options_.loginMaxWaitMs) {
        a.refusal = refusal(code::Refused,
            "There have been too many failed logins for this user name or from your address. "
            "Please wait a few minutes and try again.");
        return a;
    }
    loginsByName_.begin(name, slot);
    loginsByAddress_.begin(c.clientAddress, slot);
    a.delayMs = slot - t;
    return a;
}

TKLEVResponse ReportService::handle(const TKLEVRequest& r, const RequestContext& c)
{
    switch (r.statuscd) {
    case code::Login:
        return login(r, c);
    case code::Register:
        return registerAccount(r);
    case code::Search:
        return search(r);
    case code::Reminder:
        return reminder(r, c);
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
    default:
        return updateDetails(r, *account);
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
    {
        std::lock_guard lock(guardMutex_);
        int64_t t = nowMs();
        loginsByName_.end(lowered(trimmed(up.username)), t, !ok, true);
        loginsByAddress_.end(c.clientAddress, t, !ok, false);
    }
    if (!ok)
        return refusal(code::Refused, "The user name or password is incorrect.");
    TKLEVRequest withToken = r;
    withToken.userprofile.guid = randomGuid();
    store_.createSession(withToken.userprofile.guid, account->id, now() + options_.sessionSeconds);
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
    a.notifyme = up.notifyme == 1 ? 1 : 0;
    std::vector<std::string> problems;
    if (a.firstname.empty())
        problems.push_back("Please enter your first name.");
    if (a.lastname.empty())
        problems.push_back("Please enter your last name.");
    if (a.username.find('@') == std::string::npos)
        problems.push_back("Please enter a valid e-mail address as your user name.");
    if (up.password.empty())
        problems.push_back("Please enter a password.");
    if (!problems.empty()) {
        std::string text;
        for (const auto& p : problems)
            text += (text.empty() ? "" : "\r\n") + p;
        return refusal(code::RegisterRefused, text);
    }
    a.passwordHash = hashPassword(up.password);
    auto id = store_.createAccount(a);
    if (!id)
        return refusal(code::RegisterRefused,
            "The user name " + a.username
                + " is already registered. Please log in or choose another user name.");
    a.id = *id;
    TKLEVRequest withToken = r;
    withToken.userprofile.guid = randomGuid();
    store_.createSession(withToken.userprofile.guid, a.id, now() + options_.sessionSeconds);
    return signedIn(code::Registered,
        "Thank you for registering, " + a.firstname + ". You are now logged in.", a, withToken);
}

TKLEVResponse ReportService::search(const TKLEVRequest& r)
{
    TSearchList items;
    for (auto e : r.searchlist) {
        auto name = websiteName(e.websiteid);
        if (name.empty())
            continue;
        e.websitename = name;
        items.push_back(std::move(e));
    }
    if (items.empty())
        return refusal(code::Failed, "Please select at least one patent database to search.");
    auto account = sessionAccount(r);
    std::string guid = randomGuid();
    store_.createSearch(
        guid, account ? std::optional<int64_t>(account->id) : std::nullopt, today(), items, now());
    removeUnclaimedSearches();
    TKLEVResponse answer;
    if (account)
        answer = signedIn(code::SearchTimes, "", *account, r);
    answer.statuscd = code::SearchTimes;
    answer.messagetext = "Your search has been started.";
    answer.searchguid = guid;
    for (const auto& e : items)
        answer.searchtimes.push_back(
            TSearchTimesItem { e.websitename, e.websiteid, averageSeconds(e.websiteid) });
    return answer;
}

void ReportService::removeUnclaimedSearches()
{
    {
        std::lock_guard lock(guardMutex_);
        if (now() - lastSweep_ < 600)
            return;
        lastSweep_ = now();
    }
    store_.removeUnclaimedSearches(now() - options_.unclaimedSearchSeconds);
}

TKLEVResponse ReportService::reminder(const TKLEVRequest& r, const RequestContext& c)
{
    std::string username = trimmed(r.userprofile.username);
    if (username.empty())
        return refusal(code::Refused, "Please enter your user name.");
    {
        std::lock_guard lock(guardMutex_);
        int64_t t = nowMs();
        if (!remindersByAddress_.allows(c.clientAddress, t))
            return refusal(code::Refused,
                "Too many password reminders have been asked for from your address. Please try again later.");
        if (!remindersByName_.allows(lowered(username), t))
            return refusal(code::Refused,
                "Too many password reminders have been asked for this user name. Please use the last one "
                "sent, or try again later.");
        remindersByAddress_.record(c.clientAddress, t);
        remindersByName_.record(lowered(username), t);
    }
    // Known or not, the name gets the same answer after the same work, so
    // that reminders cannot be used to find out who has an account.
    std::string sentText
        = "If " + username + " is the user name of an account, a password reminder has been sent to it.";
    if (mailer_.settings().smtpUrl.empty())
        sentText += kOutboxNote;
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
    auto sent = mailer_.send(m);
    if (!sent.ok)
        return refusal(code::Refused, "The password reminder could not be sent: " + sent.error);
    store_.setResetHash(account->id, temporaryHash, now() + options_.reminderSeconds);
    TKLEVResponse a;
    a.statuscd = code::ReminderSent;
    a.messagetext = sentText;
    return a;
}

TKLEVResponse ReportService::refresh(const TKLEVRequest& r, const Account& a)
{
    return withLists(signedIn(code::Lists, kUpToDate, a, r), a);
}

TKLEVResponse ReportService::addPage(const TKLEVRequest& r, const Account& a)
{
    std::string name = trimmed(r.reportname);
    if (name.empty())
        return refusal(code::Failed, "Please give the report a name.");
    // The client escapes the address once more before the whole document is
    // escaped; undo that second layer.
    std::string url = trimmed(r.addpageurl);
    if (auto decoded = decodeQueryText(url))
        url = *decoded;
    if (!matchesIgnoringAsciiCase(url, 0, "http://") && !matchesIgnoringAsciiCase(url, 0, "https://"))
        return refusal(code::Failed, "Only web pages (http or https addresses) can be added to a report.");
    std::string site = websiteName(r.requestwebsiteid);
    if (site.empty())
        return refusal(code::Failed, "The page does not come from a known patent database.");
    if (auto host = hostOfUrl(url); !host) {
        return refusal(code::Failed, "The page address names no host.");
    } else if (auto why = captureRefusal(*host, options_.allowPrivateCaptures, options_.resolver)) {
        return refusal(code::Failed,
            "This page cannot be captured: " + *why + ". Only pages at public web addresses can be added.");
    }
    NewPage page;
    page.reportName = name;
    page.searchGuid = r.searchguid;
    page.siteName = site;
    page.imageGuid = trimmed(r.imageguid).empty() ? randomGuid() : trimmed(r.imageguid);
    page.websiteId = r.requestwebsiteid;
    page.url = url;
    page.patentNo = r.patentno;
    page.title = r.patenttitle;
    page.date = today();
    page.now = now();
    auto added = store_.addPage(a.id, page, options_.queue);
    switch (added.result) {
    case PageAdd::GuidTaken:
        return refusal(code::Failed, "The page identifier " + page.imageGuid + " is already in use.");
    case PageAdd::AccountQueueFull:
        return refusal(code::Failed,
            "You already have " + std::to_string(options_.queue.perAccount)
                + " pages waiting for capture. Please add this page again when some of them are done.");
    case PageAdd::QueueFull:
        return refusal(code::Failed,
            "The service is capturing many pages for its users just now. Please add this page again in a "
            "few minutes.");
    case PageAdd::Added:
        if (onPageQueued)
            onPageQueued();
        break;
    case PageAdd::AlreadyQueued:
        break;
    }
    std::string text = added.result == PageAdd::Added
        ? "The page has been added to the report " + inQuotes(added.reportName)
            + " and queued for capture. There may be a delay before it is available."
        : "This page is already queued for the report " + inQuotes(added.reportName) + ".";
    auto answer = signedIn(code::AddPage, text, a, r);
    answer.requestwebsiteid = r.requestwebsiteid;
    return answer;
}

bool ReportService::renderReport(
    const Account& a, const std::string& name, const std::string& path, std::string& error)
{
    auto report = store_.reportByName(a.id, trimmed(name));
    if (!report) {
        error = "There is no report named " + inQuotes(trimmed(name)) + ".";
        return false;
    }
    if (!composer_) {
        error = "This service cannot produce report documents.";
        return false;
    }
    ReportPdfInput input { report->name, report->date, store_.reportPages(report->id),
        [this](int64_t pageId) { return store_.captureOf(pageId); } };
    std::string why;
    if (composer_->compose(input, path, why))
        return true;
    std::error_code ec;
    std::filesystem::remove(path, ec);
    error = "The report " + inQuotes(report->name) + " could not be produced: " + why;
    return false;
}

void ReportService::removeOldDownloads()
{
    // A printed report is fetched right after it is made; keep a day's worth
    // so that the folder does not grow without end.
    std::error_code ec;
    auto cutoff
        = std::filesystem::file_time_type::clock::now() - std::chrono::seconds(options_.downloadSeconds);
    for (const auto& e : std::filesystem::directory_iterator(options_.reportsDir, ec)) {
        std::error_code fileEc;
        // Half-drawn documents a stopped service left behind go the same way.
        const auto ext = e.path().extension();
        if ((ext == ".pdf" || ext == ".part") && e.last_write_time(fileEc) < cutoff && !fileEc)
            std::filesystem::remove(e.path(), fileEc);
    }
}

TKLEVResponse ReportService::printReport(const TKLEVRequest& r, const Account& a, const RequestContext& c)
{
    // Named after a braced GUID, as the tool names its own copies. Drawn
    // under another name and renamed when whole, so that a download never
    // finds half a document.
    std::string token = randomGuid();
    std::error_code ec;
    std::filesystem::create_directories(options_.reportsDir, ec);
    removeOldDownloads();
    auto path = std::filesystem::path(options_.reportsDir) / (token + ".pdf");
    auto drawing = path;
    drawing += ".part";
    std::string error;
    if (!renderReport(a, r.reportname, drawing.string(), error))
        return refusal(code::Failed, error);
    std::filesystem::rename(drawing, path, ec);
    if (ec) {
        std::filesystem::remove(drawing, ec);
        return refusal(code::Failed, "The report could not be stored for download.");
    }
    auto answer
        = signedIn(code::PrintReport, "Your report " + inQuotes(trimmed(r.reportname)) + " is ready.", a, r);
    answer.ReportDownloadPath = c.baseUrl + "/reports/" + token + ".pdf";
    return answer;
}

TKLEVResponse ReportService::emailReport(const TKLEVRequest& r, const Account& a)
{
    std::error_code ec;
    std::filesystem::create_directories(options_.reportsDir, ec);
    auto drawing = std::filesystem::path(options_.reportsDir) / (randomGuid() + ".mail.part");
    std::string error, pdf;
    bool drawn = renderReport(a, r.reportname, drawing.string(), error);
    if (drawn) {
        std::ifstream f(drawing, std::ios::binary);
        pdf.assign(std::istreambuf_iterator<char>(f), {});
        drawn = !f.bad() && !pdf.empty();
        if (!drawn)
            error = "The report " + inQuotes(trimmed(r.reportname)) + " could not be read back.";
    }
    std::filesystem::remove(drawing, ec);
    if (!drawn)
        return refusal(code::EmailReport, error);
    std::string name = trimmed(r.reportname);
    MailMessage m;
    m.to = a.username;
    m.subject = "Brevant report: " + name;
    m.body = "Dear " + a.firstname + ",\r\n\r\nYour report " + inQuotes(name) + " is attached.\r\n";
    std::string fileName = name;
    for (char& ch : fileName)
        if (ch == '/' || ch == '\\' || static_cast<unsigned char>(ch) < 0x20)
            ch = '_';
    m.attachments.push_back(MailAttachment { fileName + ".pdf", "application/pdf", std::move(pdf) });
    auto sent = mailer_.send(m);
    if (!sent.ok)
        return refusal(
            code::EmailReport, "The report " + inQuotes(name) + " could not be e-mailed: " + sent.error);
    std::string text = "The report " + inQuotes(name) + " has been e-mailed to " + a.username + ".";
    if (mailer_.settings().smtpUrl.empty())
        text += kOutboxNote;
    return signedIn(code::EmailReport, text, a, r);
}

TKLEVResponse ReportService::updateDetails(const TKLEVRequest& r, const Account& a)
{
    const auto& up = r.userprofile;
    std::string first = trimmed(up.firstname), last = trimmed(up.lastname), user = trimmed(up.username);
    std::string problem;
    if (first.empty() || last.empty())
        problem = "Please enter your first and last name.";
    else if (user.find('@') == std::string::npos)
        problem = "Please enter a valid e-mail address as your user name.";
    if (!problem.empty()) {
        auto answer = signedIn(code::UpdateDetails, problem + " Your details were not changed.", a, r);
        answer.messagetype = 2;
        return answer;
    }
    std::optional<std::string> hash;
    if (!up.password.empty())
        hash = hashPassword(up.password);
    if (!store_.updateAccount(a.id, first, last, user, hash)) {
        auto answer = signedIn(code::UpdateDetails,
            "The user name " + user + " belongs to another account. Your details were not changed.", a, r);
        answer.messagetype = 2;
        return answer;
    }
    // A new password signs out every other session of the account.
    if (hash)
        store_.endSessions(a.id, r.userprofile.guid);
    auto updated = store_.accountById(a.id);
    return signedIn(code::UpdateDetails, "Your details have been updated.", updated ? *updated : a, r);
}

} // namespace brevant::server
