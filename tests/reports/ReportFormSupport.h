#pragma once

// A report service in the test process for the form's report handlers: it
// reads each request document, answers with a packed answer the test chooses,
// and serves report files under /reports/.

#include "FormTestSupport.h"
#include "LocalServer.h"
#include "PackAnswer.h"
#include "service/KLEVRecords.h"
#include "service/KLEVXml.h"

#include <zlib.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace brevant::test {

inline std::string Element(const char* name, const std::string& value)
{
    return std::string("<") + name + ">" + value + "</" + name + ">";
}

class ReportServiceStub
{
public:
    struct Seen
    {
        std::string path;
        TKLEVRequest request;
    };

    ReportServiceStub()
    {
        auto onRequest = [this](const httplib::Request& req, httplib::Response& res) {
            const std::string target = req.target;
            const std::string query = target.substr(target.find('?') + 1);
            Seen seen { req.path, {} };
            LoadXML(seen.request, httplib::detail::decode_url(query, false));
            std::string answer;
            {
                std::lock_guard lock(mutex_);
                requests_.push_back(seen);
                answer = answer_(seen.request);
            }
            res.set_content(PackAnswer(answer), "application/octet-stream");
        };
        server_.server().Get("/Action", onRequest);
        server_.server().Get("/AddPage", onRequest);
        server_.server().Get(R"(/reports/.*)", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex_);
            downloads_.push_back(req.target);
            res.status = fileStatus_;
            res.set_content(fileBytes_, "application/pdf");
        });
        server_.start();
    }

    int port() const { return server_.port(); }
    std::string url(const std::string& target) const { return server_.url(target); }

    // The answer document for each request.
    void answer(std::function<std::string(const TKLEVRequest&)> answer)
    {
        std::lock_guard lock(mutex_);
        answer_ = std::move(answer);
    }
    // A fixed answer: code, message and, when given, the report's address.
    void answer(int statuscd, const std::string& message, const std::string& downloadPath = {})
    {
        answer([=](const TKLEVRequest&) {
            return "<klevresponse>" + Element("statuscd", std::to_string(statuscd))
                + Element("message", message)
                + (downloadPath.empty() ? std::string() : Element("ReportDownloadPath", downloadPath))
                + "</klevresponse>";
        });
    }
    void serveFile(std::string bytes, int status = 200)
    {
        std::lock_guard lock(mutex_);
        fileBytes_ = std::move(bytes);
        fileStatus_ = status;
    }

    std::vector<Seen> requests() const
    {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    // Raw targets of the report downloads, as they arrived.
    std::vector<std::string> downloads() const
    {
        std::lock_guard lock(mutex_);
        return downloads_;
    }

private:
    LocalServer server_;
    mutable std::mutex mutex_;
    std::function<std::string(const TKLEVRequest&)> answer_ = [](const TKLEVRequest&) {
        return std::string("<klevresponse><statuscd>20</statuscd></klevresponse>");
    };
    std::vector<Seen> requests_;
    std::vector<std::string> downloads_;
    std::string fileBytes_;
    int fileStatus_ = 200;
};

} // namespace brevant::test
