#include "StandInService.h"

#include "PackAnswer.h"
#include "server/protocol/QueryText.h"
#include "service/KLEVXml.h"

#include <thread>

namespace brevant::test {

StandInService::StandInService()
{
    auto onRequest
        = [this](const httplib::Request& http, httplib::Response& out) { this->onRequest(http, out); };
    server_.server().Get("/Action", onRequest);
    server_.server().Get("/AddPage", onRequest);
    server_.server().Get(R"(/reports/.*)", [this](const httplib::Request& http, httplib::Response& out) {
        FileHandler handler;
        {
            std::lock_guard lock(mutex_);
            downloads_.push_back(http.target);
            out.status = file_.status;
            out.set_content(file_.body, "application/pdf");
            handler = fileHandler_;
        }
        if (handler)
            handler(http, out);
    });
    server_.start();
}

StandInService::~StandInService()
{
    server_.stop();
}

void StandInService::onRequest(const httplib::Request& http, httplib::Response& out)
{
    Seen seen { http.path, http.target, {} };
    const auto query = server::decodeQueryText(http.target.substr(http.target.find('?') + 1));
    if (query)
        LoadXML(seen.request, *query);
    Reply reply;
    std::chrono::milliseconds delay {};
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(seen);
        if (const auto own = byCode_.find(seen.request.statuscd); own != byCode_.end())
            reply = own->second;
        else if (every_)
            reply = *every_;
        delay = delay_;
    }
    std::this_thread::sleep_for(delay);
    out.status = reply.status;
    out.set_content(reply.body, "application/octet-stream");
}

void StandInService::serveFileWith(FileHandler handler)
{
    std::lock_guard lock(mutex_);
    fileHandler_ = std::move(handler);
}

void StandInService::answer(int requestCode, const std::string& document)
{
    std::lock_guard lock(mutex_);
    byCode_[requestCode] = { PackAnswer(document) };
}

void StandInService::answerEvery(const std::string& document)
{
    answerBytes(PackAnswer(document));
}

void StandInService::answerBytes(std::string bytes, int status)
{
    std::lock_guard lock(mutex_);
    every_ = Reply { std::move(bytes), status };
}

void StandInService::delayAnswers(std::chrono::milliseconds delay)
{
    std::lock_guard lock(mutex_);
    delay_ = delay;
}

void StandInService::serveFile(std::string bytes, int status)
{
    std::lock_guard lock(mutex_);
    file_ = { std::move(bytes), status };
}

std::vector<StandInService::Seen> StandInService::requests() const
{
    std::lock_guard lock(mutex_);
    return requests_;
}

std::size_t StandInService::count() const
{
    std::lock_guard lock(mutex_);
    return requests_.size();
}

TKLEVRequest StandInService::last() const
{
    std::lock_guard lock(mutex_);
    return requests_.empty() ? TKLEVRequest {} : requests_.back().request;
}

std::vector<std::string> StandInService::targets() const
{
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const Seen& seen : requests_)
        out.push_back(seen.target);
    return out;
}

std::vector<std::string> StandInService::downloads() const
{
    std::lock_guard lock(mutex_);
    return downloads_;
}

} // namespace brevant::test
