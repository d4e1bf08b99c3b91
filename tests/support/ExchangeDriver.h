#pragma once

// Plays the form's part around an exchange in tests: passes the records with
// each call and runs the follow-up steps the answer calls for, as the form's
// SendActionRequest and SendAddPageRequest do.

#include "service/Exchange.h"

#include <string>
#include <string_view>

namespace brevant::test {

class ExchangeDriver
{
public:
    ExchangeDriver(http::HttpClient& client, ExchangeHost& host, FollowUpSteps& steps, TKLEVRequest& request,
        TKLEVResponse& response, std::string& responseXml)
        : exchange_(client, host)
        , steps_(steps)
        , records_ { request, response, responseXml }
    { }

    void setServer(std::string host, int port) { exchange_.setServer(std::move(host), port); }
    void setServer(ServiceOrigin origin) { exchange_.setServer(std::move(origin)); }

    ExchangeOutcome SendActionRequest(std::string_view document)
    {
        return run(exchange_.SendActionRequest(document, records_));
    }
    ExchangeOutcome SendAddPageRequest(std::string_view document)
    {
        return run(exchange_.SendAddPageRequest(document, records_));
    }

private:
    ExchangeOutcome run(const ExchangeResult& result)
    {
        RunFollowUps(result, steps_);
        return result.outcome;
    }

    Exchange exchange_;
    FollowUpSteps& steps_;
    ExchangeRecords records_;
};

} // namespace brevant::test
