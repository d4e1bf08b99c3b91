#pragma once

// A main form wired to a stand-in report service on 127.0.0.1 that answers
// with the document a test gives for the request's code.

#include "FormTestSupport.h"
#include "StandInService.h"

#include <QTest>
#include <gtest/gtest.h>

#include <string>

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

// A form talking to a stand-in service, shown so that focus and painting work.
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

    StandInService service;
};

} // namespace brevant::test
