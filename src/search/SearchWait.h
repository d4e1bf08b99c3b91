#pragma once

// One database's wait between the search-times answer and the reveal of its
// result tab, as plain arithmetic: what a timer tick does, what the panel
// shows, where the panel stands. The form keeps the state in its fields and
// widgets; this decides.

#include <cstdint>

namespace brevant {

// What one tick does, the counter already advanced.
enum class WaitStep {
    CountDown, // still waiting: show the seconds left
    Queue, // time is up, but another tab is being revealed: try again next tick
    Reveal, // time is up: show the result tab
};

// The counter is compared with the target as an unsigned 32-bit number.
constexpr WaitStep NextWaitStep(std::uint32_t target, std::int32_t counter, bool busyFetchingData)
{
    if (target > static_cast<std::uint32_t>(counter))
        return WaitStep::CountDown;
    return busyFetchingData ? WaitStep::Queue : WaitStep::Reveal;
}

// The longest average a database is waited for, in seconds.
inline constexpr std::uint32_t kLongestAverage = 3600;

// The average a wait goes by. Averages travel as signed numbers: a negative
// one, and a missing one (read as the least 32-bit number), count as 0; a
// longer one than an hour counts as an hour, so that every wait ends.
constexpr std::uint32_t WaitAverage(std::uint32_t average)
{
    if (static_cast<std::int32_t>(average) < 0)
        return 0;
    return average > kLongestAverage ? kLongestAverage : average;
}

// Seconds a database waits for an average answer time: five more than the
// average.
constexpr std::uint32_t WaitTarget(std::uint32_t average)
{
    return WaitAverage(average) + 5;
}

// The progress bar's maximum for that average (average + 4).
constexpr int WaitProgressMaximum(std::uint32_t average)
{
    return static_cast<int>(WaitAverage(average)) + 4;
}

// The seconds left shown while counting down.
constexpr std::uint32_t SecondsLeft(std::uint32_t target, std::int32_t counter)
{
    return target - static_cast<std::uint32_t>(counter);
}

// Top edge of the n-th wait panel of an answer (n from 1): the panels stack
// downwards in the answer's order.
constexpr int WaitPanelTop(int panelHeight, int n)
{
    return panelHeight * n + 10;
}

static_assert(NextWaitStep(5, 4, false) == WaitStep::CountDown);
static_assert(NextWaitStep(5, 5, false) == WaitStep::Reveal);
static_assert(NextWaitStep(5, 5, true) == WaitStep::Queue);
static_assert(WaitTarget(UINT32_MAX - 2) == 5);
static_assert(WaitTarget(3601) == 3605);

} // namespace brevant
