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

    // An urgent job runs before every job of its lane that is not.
    void post(std::size_t lane, Job job, bool urgent = false);
    void postAfter(int64_t delayMs, std::size_t lane, Job job, bool urgent = false);

    // Lets running jobs finish, cancels the rest and joins the threads.
    void stop();

private:
    struct Lane
    {
        std::deque<Job> urgent;
        std::deque<Job> queue;
        std::condition_variable ready;
    };
    struct Delayed
    {
        std::size_t lane;
        Job job;
        bool urgent;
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
