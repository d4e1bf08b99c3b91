#pragma once

// What turns one queued page into a capture. The scheduler decides which
// pages are captured and when, and records the outcome; an engine only
// loads one page and reports what came of it. Keeping the two apart lets the
// scheduler be tested without a browser, and lets the browser side throw
// away whatever a page broke without the queue noticing.

#include "server/storage/Store.h"

#include <cstdint>
#include <functional>
#include <string>

namespace brevant::server {

struct CaptureResult
{
    bool ok = false;
    // The capture when ok: the page as printed ("pdf"), or a screenshot
    // ("png") when it could not be printed.
    std::string format;
    std::string data;
    // Why a page is kept as a screenshot, in words for the user.
    std::string note;
    // Why it failed, in words for the user, when not ok.
    std::string error;
    // The page's process ended under it (crashed, killed): the page itself
    // may be fine, so one more try on a fresh page is worth it.
    bool pageProcessEnded = false;
    int64_t loadMs = 0;

    static CaptureResult failed(std::string why, int64_t loadMs = 0)
    {
        CaptureResult r;
        r.error = std::move(why);
        r.loadMs = loadMs;
        return r;
    }
};

class CaptureEngine
{
public:
    using Done = std::function<void(CaptureResult)>;

    virtual ~CaptureEngine() = default;

    // Starts capturing job. done is called exactly once, on the calling
    // thread, and never from inside capture() itself, so the caller may hold
    // its own state half-updated across the call. An engine destroyed with
    // captures running calls none of their done.
    virtual void capture(const CaptureJob& job, Done done) = 0;
};

} // namespace brevant::server
