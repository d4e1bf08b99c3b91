#include "server/http/WorkLanes.h"

#include <algorithm>

namespace brevant::server {

WorkLanes::WorkLanes(std::vector<int> threadsPerLane)
    : lanes_(threadsPerLane.size())
{
    for (std::size_t i = 0; i < threadsPerLane.size(); ++i)
        for (int t = 0; t < std::max(1, threadsPerLane[i]); ++t)
            threads_.emplace_back([this, i] { serve(lanes_[i]); });
    threads_.emplace_back([this] { time(); });
}

WorkLanes::~WorkLanes()
{
    stop();
}

void WorkLanes::post(std::size_t lane, Job job, bool urgent)
{
    std::size_t i = std::min(lane, lanes_.size() - 1);
    {
        std::lock_guard lock(mutex_);
        if (!stopping_) {
            (urgent ? lanes_[i].urgent : lanes_[i].queue).push_back(std::move(job));
            lanes_[i].ready.notify_one();
            return;
        }
    }
    job(true);
}

void WorkLanes::postAfter(int64_t delayMs, std::size_t lane, Job job, bool urgent)
{
    if (delayMs <= 0) {
        post(lane, std::move(job), urgent);
        return;
    }
    {
        std::lock_guard lock(mutex_);
        if (!stopping_) {
            delayed_.emplace(std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs),
                Delayed { lane, std::move(job), urgent });
            delayedChanged_.notify_one();
            return;
        }
    }
    job(true);
}

void WorkLanes::serve(Lane& lane)
{
    std::unique_lock lock(mutex_);
    for (;;) {
        lane.ready.wait(lock, [&] { return stopping_ || !lane.urgent.empty() || !lane.queue.empty(); });
        if (stopping_)
            return;
        auto& from = lane.urgent.empty() ? lane.queue : lane.urgent;
        Job job = std::move(from.front());
        from.pop_front();
        lock.unlock();
        job(false);
        lock.lock();
    }
}

void WorkLanes::time()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        if (stopping_)
            return;
        if (delayed_.empty()) {
            delayedChanged_.wait(lock);
            continue;
        }
        auto first = delayed_.begin();
        if (first->first > std::chrono::steady_clock::now()) {
            delayedChanged_.wait_until(lock, first->first);
            continue;
        }
        Delayed d = std::move(first->second);
        delayed_.erase(first);
        std::size_t i = std::min(d.lane, lanes_.size() - 1);
        (d.urgent ? lanes_[i].urgent : lanes_[i].queue).push_back(std::move(d.job));
        lanes_[i].ready.notify_one();
    }
}

void WorkLanes::stop()
{
    std::vector<Job> left;
    {
        std::lock_guard lock(mutex_);
        if (stopping_ && threads_.empty())
            return;
        stopping_ = true;
        for (auto& lane : lanes_) {
            for (auto* queue : { &lane.urgent, &lane.queue }) {
                for (auto& j : *queue)
                    left.push_back(std::move(j));
                queue->clear();
            }
            lane.ready.notify_all();
        }
        for (auto& [when, d] : delayed_)
            left.push_back(std::move(d.job));
        delayed_.clear();
        delayedChanged_.notify_all();
    }
    for (auto& t : threads_)
        if (t.joinable())
            t.join();
    threads_.clear();
    for (auto& j : left)
        j(true);
}

} // namespace brevant::server
