#include "server/guard/LoginGuard.h"

#include "server/storage/Store.h"

#include <algorithm>

namespace brevant::server {

namespace {

std::string nameKey(const std::string& name)
{
    return "login-name:" + name;
}

std::string pairKey(const std::string& name, const std::string& address)
{
    return "login-pair:" + address + " " + name;
}

std::string addressKey(const std::string& address)
{
    return "login-address:" + address;
}

} // namespace

LoginGuard::LoginGuard(Store& store, Settings settings)
    : store_(store)
    , settings_(settings)
{ }

bool LoginGuard::knownAddress(const std::string& name, const std::string& address, int64_t nowMs)
{
    return store_.signedInBefore(pairKey(name, address), nowMs - settings_.knownAddressMs);
}

std::optional<int64_t> LoginGuard::admit(const std::string& name, const std::string& address, int64_t nowMs)
{
    sweep(nowMs);
    // An address the account signed in from before is not held up by the
    // failures of others: guessing the password from elsewhere cannot lock
    // the owner out.
    const bool known = knownAddress(name, address, nowMs);
    std::optional<int64_t> wait;
    store_.updateThrottleCounters(
        { nameKey(name), pairKey(name, address), addressKey(address) }, [&](auto& counters) {
            int64_t slot = std::max(FailureThrottle::slotOf(settings_.perPair, counters[1], nowMs),
                FailureThrottle::slotOf(settings_.perAddress, counters[2], nowMs));
            if (!known)
                slot = std::max(slot, FailureThrottle::slotOf(settings_.perName, counters[0], nowMs));
            if (slot - nowMs > settings_.maxWaitMs)
                return;
            if (!known)
                FailureThrottle::beginOn(counters[0], slot);
            FailureThrottle::beginOn(counters[1], slot);
            FailureThrottle::beginOn(counters[2], slot);
            wait = slot - nowMs;
        });
    return wait;
}

void LoginGuard::ended(const std::string& name, const std::string& address, int64_t nowMs, bool succeeded)
{
    const bool known = knownAddress(name, address, nowMs);
    store_.updateThrottleCounters(
        { nameKey(name), pairKey(name, address), addressKey(address) }, [&](auto& counters) {
            // A success forgives the name's failures, not the address's: one
            // account of a guesser's own must not reset its count.
            if (!known)
                FailureThrottle::endOn(counters[0], nowMs, !succeeded, true);
            else if (succeeded)
                counters[0].failures = 0;
            FailureThrottle::endOn(counters[1], nowMs, !succeeded, true);
            FailureThrottle::endOn(counters[2], nowMs, !succeeded, false);
        });
    if (succeeded)
        store_.rememberSignIn(pairKey(name, address), nowMs);
}

void LoginGuard::sweep(int64_t nowMs)
{
    // Quiet counters are forgotten by slotOf as they are met; this removes
    // the ones never met again, and attempts an instance that stopped left
    // counted as running.
    int64_t last = lastSweep_;
    if (nowMs - last < 60'000 || !lastSweep_.compare_exchange_strong(last, nowMs))
        return;
    const int64_t quiet = 4 * std::max(settings_.perName.forgetMs, settings_.perAddress.forgetMs);
    // Events are counted over an hour or a day; keys never asked about again
    // go after two.
    store_.forgetGuardState(nowMs - quiet, nowMs - 2 * 24 * 3600'000);
}

EventLimits::EventLimits(Store& store, int64_t windowMs)
    : store_(store)
    , windowMs_(windowMs)
{ }

std::optional<std::size_t> EventLimits::take(
    const std::vector<std::pair<std::string, int>>& keyLimits, int64_t nowMs)
{
    return store_.takeEvents(keyLimits, nowMs - windowMs_ + 1, nowMs);
}

} // namespace brevant::server
