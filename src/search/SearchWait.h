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

// Seconds a database waits for an average answer time: five more than the
// average. An absurd average saturates instead of wrapping round to a wait
// of a few seconds.
constexpr std::uint32_t WaitTarget(std::uint32_t average)
{
    return average > UINT32_MAX - 5 ? UINT32_MAX : average + 5;
}

// The progress bar's maximum for that average (average + 4), kept in the
// range a progress bar takes.
constexpr int WaitProgressMaximum(std::uint32_t average)
{
    return average > std::uint32_t(INT32_MAX - 4) ? INT32_MAX : static_cast<int>(average) + 4;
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
static_assert(WaitTarget(UINT32_MAX - 2) == UINT32_MAX);

} // namespace brevant
