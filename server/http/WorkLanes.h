#pragma once

// Threads that run the service's work away from the network threads, in
// separate lanes so that slow work (password hashing, report rendering)
// cannot hold up quick work (lists, searches). A job can also be started
// after a wait; waiting jobs hold no thread.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace brevant::server {

class WorkLanes
{
public:
    // Called once: with false when it runs, with true when the lanes stop
    // before it could run.
    using Job = std::function<void(bool cancelled)>;

    // threadsPerLane[i] threads serve lane i.
    explicit WorkLanes(std::vector<int> threadsPerLane);
    ~WorkLanes();
    WorkLanes(const WorkLanes&) = delete;
    WorkLanes& operator=(const WorkLanes&) = delete;

    void post(std::size_t lane, Job job);
    void postAfter(int64_t delayMs, std::size_t lane, Job job);

    // Lets running jobs finish, cancels the rest and joins the threads.
    void stop();

private:
    struct Lane
    {
        std::deque<Job> queue;
        std::condition_variable ready;
    };
    struct Delayed
    {
        std::size_t lane;
        Job job;
    };
    void serve(Lane& lane);
    void time();

    std::mutex mutex_;
    bool stopping_ = false;
    std::vector<Lane> lanes_;
    std::multimap<std::chrono::steady_clock::time_point, Delayed> delayed_;
    std::condition_variable delayedChanged_;
    std::vector<std::thread> threads_;
};

} // namespace brevant::server
