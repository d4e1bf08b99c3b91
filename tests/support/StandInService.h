#pragma once

// A report service in the test process, on 127.0.0.1: it reads each request
// document as the real service does, keeps it, and answers with what the test
// scripted, for the request's code or for every request. Report files are
// served under /reports/.

#include "LocalServer.h"
#include "service/KLEVRecords.h"

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace brevant::test {

class StandInService
{
public:
    // One request as it arrived.
    struct Seen
    {
        std::string path;
        std::string target; // still encoded
        TKLEVRequest request;
    };

    StandInService();
    ~StandInService();
    StandInService(const StandInService&) = delete;
    StandInService& operator=(const StandInService&) = delete;

    int port() const { return server_.port(); }
    std::string url(const std::string& target) const { return server_.url(target); }
    void stop() { server_.stop(); }

    // The answer document, packed, to every later request with this code.
    void answer(int requestCode, const std::string& document);
    // The answer document, packed, to every later request whose code has no
    // answer of its own.
    void answerEvery(const std::string& document);
    // Bytes sent as they are, with this HTTP status, in the same place.
    void answerBytes(std::string bytes, int status = 200);
    // Requests with no answer at all get an empty body.

    void delayAnswers(std::chrono::milliseconds delay);
    void serveFile(std::string bytes, int status = 200);
    // Report files answered by the test's own handler, for downloads that
    // must arrive in a particular way (slowly, without a length).
    using FileHandler = std::function<void(const httplib::Request&, httplib::Response&)>;
    void serveFileWith(FileHandler handler);

    std::vector<Seen> requests() const;
    std::size_t count() const;
    TKLEVRequest last() const; // empty when nothing arrived
    std::vector<std::string> targets() const;
    // Raw targets of the report downloads, as they arrived.
    std::vector<std::string> downloads() const;

private:
    struct Reply
    {
        std::string body;
        int status = 200;
    };

    void onRequest(const httplib::Request& http, httplib::Response& out);

    mutable std::mutex mutex_;
    std::vector<Seen> requests_;
    std::map<int, Reply> byCode_;
    std::optional<Reply> every_;
    std::chrono::milliseconds delay_ {};
    std::vector<std::string> downloads_;
    Reply file_;
    FileHandler fileHandler_;
    // Last, so that it stops serving before the state its handlers use goes.
    LocalServer server_;
};

} // namespace brevant::test
