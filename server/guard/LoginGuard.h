#pragma once

// Who may try a password, and when. Failed logins space out further logins
// of the same user name from the same client address, of the same user name
// from addresses it never signed in from, and of the same client address;
// an attempt whose turn would come too late is refused at once. The counters are kept in the
// store, so every instance of the service spaces out the same attempts.

#include "server/guard/RateLimits.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brevant::server {

class Store;

class LoginGuard
{
public:
    struct Settings
    {
        // Per user name, for addresses it has not signed in from.
        FailureThrottle::Settings perName { 5, 1000, 30'000, 15 * 60'000 };
        FailureThrottle::Settings perAddress { 20, 1000, 30'000, 15 * 60'000 };
        // Per user name and address.
        FailureThrottle::Settings perPair { 5, 1000, 30'000, 15 * 60'000 };
        // How long a sign-in makes its address known for the name.
        int64_t knownAddressMs = 90LL * 24 * 3600'000;
        // An attempt whose turn would come later than this from now is refused.
        int64_t maxWaitMs = 30'000;
    };

    LoginGuard(Store& store, Settings settings);

    // The wait before the password may be checked, or nothing when the login
    // is refused. A login that is admitted must be ended.
    std::optional<int64_t> admit(const std::string& name, const std::string& address, int64_t nowMs);
    void ended(const std::string& name, const std::string& address, int64_t nowMs, bool succeeded);

private:
    void sweep(int64_t nowMs);
    bool knownAddress(const std::string& name, const std::string& address, int64_t nowMs);

    Store& store_;
    Settings settings_;
    std::atomic<int64_t> lastSweep_ { 0 };
};

// Events per key within a window, counted through the store: password
// reminders and registrations.
class EventLimits
{
public:
    EventLimits(Store& store, int64_t windowMs);

    // Records an event against each key when each is under its limit (0: no
    // limit); otherwise records nothing and returns the index of the first
    // key at its limit.
    std::optional<std::size_t> take(const std::vector<std::pair<std::string, int>>& keyLimits, int64_t nowMs);

private:
    Store& store_;
    int64_t windowMs_;
};

} // namespace brevant::server
