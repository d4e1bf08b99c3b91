/*
 * Caches the store's health report for one second under healthMutex_, so frequent checks reach the
 * store at most once per second.
 */
#include "server/service/ReportService.h"

namespace brevant::server {

std::string ReportService::health()
{
    std::lock_guard lock(healthMutex_);
    auto now = std::chrono::steady_clock::now();
    if (now - healthAt_ >= std::chrono::seconds(1)) {
        healthProblem_ = store_.health();
        healthAt_ = now;
    }
    return healthProblem_;
}

} // namespace brevant::server
