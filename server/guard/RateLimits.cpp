#include "server/guard/RateLimits.h"

#include <algorithm>

namespace brevant::server {

TokenBuckets::TokenBuckets(double perSecond, double burst, std::size_t maxKeys)
    : perSecond_(perSecond)
    , burst_(std::max(1.0, burst))
    , maxKeys_(std::max<std::size_t>(1, maxKeys))
{ }

bool TokenBuckets::take(const std::string& key, int64_t nowMs)
{
    if (!enabled())
        return true;
    std::lock_guard lock(mutex_);
    auto it = buckets_.find(key);
    if (it == buckets_.end()) {
        if (buckets_.size() >= maxKeys_)
            prune(nowMs);
        it = buckets_.emplace(key, Bucket { burst_, nowMs }).first;
    }
    Bucket& b = it->second;
    if (nowMs > b.last) {
        b.tokens = std::min(burst_, b.tokens + static_cast<double>(nowMs - b.last) * perSecond_ / 1000.0);
        b.last = nowMs;
    }
    if (b.tokens < 1.0)
        return false;
    b.tokens -= 1.0;
    return true;
}

void TokenBuckets::prune(int64_t nowMs)
{
    // A bucket that has filled up again holds nothing a new one would not.
    std::erase_if(buckets_, [&](const auto& kv) {
        const Bucket& b = kv.second;
        return b.tokens + static_cast<double>(nowMs - b.last) * perSecond_ / 1000.0 >= burst_;
    });
    // Still full: the table is under a flood of addresses; start over rather
    // than grow.
    if (buckets_.size() >= maxKeys_)
        buckets_.clear();
}

WindowLimit::WindowLimit(int count, int64_t windowMs, std::size_t maxKeys)
    : count_(count)
    , windowMs_(windowMs)
    , maxKeys_(std::max<std::size_t>(1, maxKeys))
{ }

void WindowLimit::forgetOld(std::deque<int64_t>& times, int64_t nowMs) const
{
    while (!times.empty() && nowMs - times.front() >= windowMs_)
        times.pop_front();
}

bool WindowLimit::allows(const std::string& key, int64_t nowMs)
{
    if (count_ <= 0)
        return true;
    auto it = events_.find(key);
    if (it == events_.end())
        return true;
    forgetOld(it->second, nowMs);
    return static_cast<int>(it->second.size()) < count_;
}

void WindowLimit::record(const std::string& key, int64_t nowMs)
{
    if (count_ <= 0)
        return;
    if (events_.size() >= maxKeys_ && !events_.count(key)) {
        std::erase_if(events_,
            [&](const auto& kv) { return kv.second.empty() || nowMs - kv.second.back() >= windowMs_; });
        if (events_.size() >= maxKeys_)
            events_.clear();
    }
    auto& times = events_[key];
    forgetOld(times, nowMs);
    times.push_back(nowMs);
}

FailureThrottle::FailureThrottle(Settings settings, std::size_t maxKeys)
    : settings_(settings)
    , maxKeys_(std::max<std::size_t>(1, maxKeys))
{ }

bool FailureThrottle::forgotten(const Settings& settings, const ThrottleCounter& e, int64_t nowMs)
{
    return e.running == 0 && nowMs - e.lastActivity >= settings.forgetMs;
}

int64_t FailureThrottle::slotOf(const Settings& settings, ThrottleCounter& e, int64_t nowMs)
{
    if (forgotten(settings, e, nowMs))
        e = {};
    int counted = e.failures + e.running;
    if (counted < settings.free)
        return nowMs;
    int64_t spacing = settings.firstDelayMs;
    for (int i = settings.free; i < counted && spacing < settings.maxDelayMs; ++i)
        spacing *= 2;
    spacing = std::min(spacing, settings.maxDelayMs);
    return std::max(nowMs, e.lastSlot + spacing);
}

void FailureThrottle::beginOn(ThrottleCounter& e, int64_t slotMs)
{
    ++e.running;
    e.lastSlot = std::max(e.lastSlot, slotMs);
    e.lastActivity = std::max(e.lastActivity, slotMs);
}

void FailureThrottle::endOn(ThrottleCounter& e, int64_t nowMs, bool failed, bool forgive)
{
    if (e.empty() && failed) {
        // An attempt that was never given a slot still counts when it fails.
        e = ThrottleCounter { 0, 1, nowMs, nowMs };
    }
    e.running = std::max(0, e.running - 1);
    e.lastActivity = std::max(e.lastActivity, nowMs);
    if (failed)
        ++e.failures;
    else if (forgive)
        e.failures = 0;
}

int64_t FailureThrottle::slot(const std::string& key, int64_t nowMs)
{
    auto it = entries_.find(key);
    if (it == entries_.end())
        return nowMs;
    int64_t at = slotOf(settings_, it->second, nowMs);
    if (it->second.empty())
        entries_.erase(it);
    return at;
}

void FailureThrottle::begin(const std::string& key, int64_t slotMs)
{
    if (entries_.size() >= maxKeys_ && !entries_.count(key))
        prune(slotMs);
    beginOn(entries_[key], slotMs);
}

void FailureThrottle::end(const std::string& key, int64_t nowMs, bool failed, bool forgive)
{
    auto it = entries_.find(key);
    if (it == entries_.end()) {
        if (!failed)
            return;
        if (entries_.size() >= maxKeys_)
            prune(nowMs);
        it = entries_.emplace(key, Entry {}).first;
    }
    endOn(it->second, nowMs, failed, forgive);
    if (it->second.empty())
        entries_.erase(it);
}

void FailureThrottle::prune(int64_t nowMs)
{
    std::erase_if(entries_, [&](const auto& kv) { return forgotten(settings_, kv.second, nowMs); });
    if (entries_.size() < maxKeys_)
        return;
    // Under a flood of names, forget the keys with no attempt in flight;
    // the per-address throttle still holds the flood back.
    std::erase_if(entries_, [](const auto& kv) { return kv.second.running == 0; });
}

} // namespace brevant::server
