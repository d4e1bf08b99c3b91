// ReportService: searches and the pages added to reports.

#include "server/service/ReportService.h"

#include "platform/text/AsciiCase.h"
#include "server/auth/Credentials.h"
#include "server/protocol/QueryText.h"
#include "server/service/ServiceText.h"

namespace brevant::server {

using namespace detail;

// Keeps only the entries whose website id websiteName resolves, with the name filled in, and
// refuses when none is left. The search is stored under the session's account when there is one
// and as unclaimed otherwise, and the answer lists every kept site with its expected wait.
TKLEVResponse ReportService::search(const TKLEVRequest& r)
{
    TSearchList items;
    // Each entry is a copy, so setting its name and moving it into items leaves the request
    // untouched.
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
    // Every search gives the sweep a chance to run; removeUnclaimedSearches itself decides whether
    // one is due.
    removeUnclaimedSearches();
    TKLEVResponse answer;
    // Only a signed-in caller gets the fields signedIn fills; the status, message and guid set
    // next apply on both paths.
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

// lastSweep_ is checked and stamped under sweepMutex_, so of the calls within 600 seconds of now()
// only the first sweeps, and the store delete runs after the lock is released. Example: with
// unclaimedSearchSeconds 3600 at now() 10000, unclaimed searches created before 6400 are removed.
void ReportService::removeUnclaimedSearches()
{
    {
        std::lock_guard lock(sweepMutex_);
        if (now() - lastSweep_ < 600)
            return;
        lastSweep_ = now();
    }
    store_.removeUnclaimedSearches(now() - options_.unclaimedSearchSeconds);
}

// Checks the name, address scheme, website, host and capture permission in that order and stops at
// the first failure, then asks the store to queue the page under the named report.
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
    // A blank or whitespace-only image guid gets a fresh one; a guid from the client that is
    // already stored comes back as GuidTaken.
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
        // onPageQueued may be unset, and it fires only for a newly queued page.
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

// Prefers the mean of the site's recent measured loads, then the configured default for the site,
// then 8.
uint32_t ReportService::averageSeconds(int websiteId)
{
    if (auto measured = store_.averageLoadSeconds(websiteId))
        return *measured;
    auto it = options_.defaultSeconds.find(websiteId);
    return it != options_.defaultSeconds.end() ? it->second : 8;
}

} // namespace brevant::server
