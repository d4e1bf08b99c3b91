#pragma once

// Limits kept per key (a client address, a user name). Times are
// milliseconds of any monotonic clock, handed in by the caller, so that the
// limits can be driven by a test's clock. Each table is bounded: past
// maxKeys it forgets the keys that have nothing left to remember, and then,
// if it must, others, so that a flood of new keys cannot exhaust memory.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace brevant::server {

// A bucket of `burst` requests per key, refilled at `perSecond`. A rate of
// zero or less lets everything through.
class TokenBuckets
{
public:
    TokenBuckets(double perSecond, double burst, std::size_t maxKeys = 100'000);

    // Takes one token; false when the key's bucket is empty. Thread-safe.
    bool take(const std::string& key, int64_t nowMs);
    bool enabled() const { return perSecond_ > 0; }

private:
    struct Bucket
    {
        double tokens = 0;
        int64_t last = 0;
    };
    void prune(int64_t nowMs);

    double perSecond_;
    double burst_;
    std::size_t maxKeys_;
    std::mutex mutex_;
    std::unordered_map<std::string, Bucket> buckets_;
};

// At most `count` events per key within any `windowMs`. Not locked: the
// owner keeps related limits consistent under one lock of its own.
class WindowLimit
{
public:
    WindowLimit(int count, int64_t windowMs, std::size_t maxKeys = 100'000);

    bool allows(const std::string& key, int64_t nowMs);
    void record(const std::string& key, int64_t nowMs);

private:
    void forgetOld(std::deque<int64_t>& times, int64_t nowMs) const;

    int count_;
    int64_t windowMs_;
    std::size_t maxKeys_;
    std::unordered_map<std::string, std::deque<int64_t>> events_;
};

// What a FailureThrottle remembers of one key; a plain record so that it can
// also be kept in the store, where every instance of the service sees it.
struct ThrottleCounter
{
    int failures = 0;
    int running = 0;
    int64_t lastSlot = 0;
    int64_t lastActivity = 0;

    bool empty() const { return failures == 0 && running == 0; }
};

// Spaces out the attempts of a key that keeps failing: the first `free`
// failures cost nothing; after them each attempt is given a time slot
// `firstDelayMs` after the previous attempt's slot, the spacing doubling with
// each further failure up to `maxDelayMs`. Attempts still running count as
// failures, so parallel attempts queue up behind each other instead of
// sharing one slot. A key forgets its failures after `forgetMs` of quiet.
// Not locked (see WindowLimit).
class FailureThrottle
{
public:
    struct Settings
    {
        int free = 5;
        int64_t firstDelayMs = 1000;
        int64_t maxDelayMs = 30'000;
        int64_t forgetMs = 15 * 60'000;
    };
    explicit FailureThrottle(Settings settings, std::size_t maxKeys = 100'000);

    // The earliest time at which the key's next attempt may be checked.
    int64_t slot(const std::string& key, int64_t nowMs);
    // An attempt was given its slot and runs (or waits for it).
    void begin(const std::string& key, int64_t slotMs);
    // The attempt ended; a success forgets the failures when `forgive`.
    void end(const std::string& key, int64_t nowMs, bool failed, bool forgive);

    const Settings& settings() const { return settings_; }

    // The same rules over one key's counter, wherever it is kept. slotOf
    // starts a counter afresh when it has been quiet for forgetMs.
    static int64_t slotOf(const Settings& settings, ThrottleCounter& counter, int64_t nowMs);
    static void beginOn(ThrottleCounter& counter, int64_t slotMs);
    static void endOn(ThrottleCounter& counter, int64_t nowMs, bool failed, bool forgive);
    static bool forgotten(const Settings& settings, const ThrottleCounter& counter, int64_t nowMs);

private:
    using Entry = ThrottleCounter;
    void prune(int64_t nowMs);

    Settings settings_;
    std::size_t maxKeys_;
    std::unordered_map<std::string, Entry> entries_;
};

} // namespace brevant::server
