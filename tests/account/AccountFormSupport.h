#pragma once

// A main form wired to a stand-in report service on 127.0.0.1: the service
// reads each request document as the real one does and answers with the
// document a test gives for the request's code.

#include "FormTestSupport.h"
#include "LocalServer.h"
#include "PackAnswer.h"
#include "server/protocol/QueryText.h"
#include "service/KLEVRecords.h"
#include "service/KLEVXml.h"

#include <QTest>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <zlib.h>

namespace brevant::test {

// An answer document as the service writes it.
struct Answer
{
    Answer(int code = 0, std::string text = {}, std::string first = {}, std::string last = {},
        std::string user = {}, std::string pw = {})
        : statuscd(code)
        , message(std::move(text))
        , firstname(std::move(first))
        , lastname(std::move(last))
        , username(std::move(user))
        , password(std::move(pw))
    { }

    int statuscd;
    std::string message;
    std::string firstname;
    std::string lastname;
    std::string username;
    std::string password;

    std::string document() const
    {
        std::string doc = "<klevresponse><statuscd>" + std::to_string(statuscd) + "</statuscd><guid>"
            + (username.empty() ? "" : "G-" + username) + "</guid>";
        doc += "<userprofile><guid></guid><firstname>" + firstname + "</firstname><lastname>" + lastname
            + "</lastname><username>" + username + "</username><password>" + password
            + "</password><notifyme>0</notifyme></userprofile>";
        doc += "<message>" + message + "</message><messagetype>0</messagetype></klevresponse>";
        return doc;
    }
};

class FakeService
{
public:
    FakeService()
    {
        server_.server().Get("/Action", [this](const httplib::Request& http, httplib::Response& out) {
            const auto query = server::decodeQueryText(http.target.substr(http.target.find('?') + 1));
            TKLEVRequest request;
            if (query)
                LoadXML(request, *query);
            std::chrono::milliseconds delay {};
            std::string body;
            {
                std::lock_guard lock(mutex_);
                requests_.push_back(request);
                const auto answer = answers_.find(request.statuscd);
                if (answer != answers_.end())
                    body = PackAnswer(answer->second.document());
                delay = delay_;
            }
            std::this_thread::sleep_for(delay);
            out.set_content(body, "application/octet-stream");
        });
        server_.start();
    }

    // The answer to every later request with this code.
    void answer(int requestCode, Answer a)
    {
        std::lock_guard lock(mutex_);
        answers_[requestCode] = std::move(a);
    }
    void delayAnswers(std::chrono::milliseconds delay)
    {
        std::lock_guard lock(mutex_);
        delay_ = delay;
    }
    std::vector<TKLEVRequest> requests()
    {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    std::size_t count() { return requests().size(); }
    TKLEVRequest last()
    {
        const auto all = requests();
        return all.empty() ? TKLEVRequest {} : all.back();
    }
    int port() const { return server_.port(); }
    void stop() { server_.stop(); }

private:
    LocalServer server_;
    std::mutex mutex_;
    std::vector<TKLEVRequest> requests_;
    std::map<int, Answer> answers_;
    std::chrono::milliseconds delay_ {};
};

// A form talking to a fake service, shown so that focus and painting work.
class AccountFormTest : public ::testing::Test, protected FormWithFakes
{
protected:
    void SetUp() override
    {
        TestAccess::Exchange(f()).setServer("127.0.0.1", service.port());
        form->resize(984, 840);
        form->show();
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }

    TPluginTestForm& f() { return *form; }
    auto& ui() { return form->ui; }
    bool loggedIn() { return TestAccess::LoggedIn(f()); }
    TKLEVRequest& request() { return TestAccess::Request(f()); }
    bool tabShown(QWidget* page) { return ui().tlbrMain->isTabVisible(ui().tlbrMain->indexOf(page)); }
    QString messageCaption() { return ui().pnlMessage->isHidden() ? QString() : ui().pnlMessage->caption(); }
    QString messageText() { return ui().mmoMessage->toPlainText(); }

    // Logs in through the Login tab as a user would.
    void logIn(const char* user = "ann@x.org", const char* password = "pw")
    {
        ui().tlbrMain->setCurrentWidget(ui().tbLogin);
        QTest::keyClicks(ui().edtLoginUsername, QString::fromUtf8(user));
        QTest::keyClicks(ui().edtLoginPassword, QString::fromUtf8(password));
        QTest::mouseClick(ui().btnLogin, Qt::LeftButton);
    }

    FakeService service;
};

} // namespace brevant::test
