// A new user's account, end to end: registration, logging out, a second
// registration of the same name refused, a wrong password refused, and
// logging in again with Enter; what the window shows at each step and what
// the service keeps.

#include "JourneyFixture.h"

#include <QLineEdit>
#include <QTableView>

namespace {

using brevant::journey::JourneyFixture;

class LoginJourney : public JourneyFixture
{
protected:
    std::string count(const std::string& table) { return queryValue("SELECT COUNT(*) FROM " + table); }
    QString field(const char* name) { return control<QLineEdit>(name)->text(); }
};

TEST_F(LoginJourney, RegisterLogOutLogInAgain)
{
    // The first visit: no account yet, Login and Register offered.
    EXPECT_TRUE(pageTabShown("tbLogin"));
    EXPECT_TRUE(pageTabShown("tbRegister"));
    EXPECT_FALSE(pageTabShown("tbLogout"));
    // Register waits for the disclaimer.
    openPage("tbRegister");
    EXPECT_FALSE(control("btnRegister")->isEnabled());

    registerUser("Ann", "Lee", "ann@example.org", "Secret1");
    EXPECT_EQ(message().caption, "Information") << shown();
    EXPECT_FALSE(message().text.isEmpty());
    EXPECT_TRUE(pageTabShown("tbLogout"));
    EXPECT_EQ(pageTabText("tbLogout"), "Log out - Ann Lee");
    EXPECT_FALSE(pageTabShown("tbLogin"));
    EXPECT_EQ(currentPage(), control("tbSearchPatents"));

    // The service keeps the account with a hashed password and one session.
    const brevant::journey::Rows accounts
        = query("SELECT username, firstname, lastname, notifyme, password_hash FROM accounts");
    ASSERT_EQ(accounts.size(), 1u);
    EXPECT_EQ(accounts[0][0], "ann@example.org");
    EXPECT_EQ(accounts[0][1], "Ann");
    EXPECT_EQ(accounts[0][2], "Lee");
    EXPECT_EQ(accounts[0][3], "0");
    EXPECT_FALSE(accounts[0][4].empty());
    EXPECT_EQ(accounts[0][4].find("Secret1"), std::string::npos);
    EXPECT_EQ(count("sessions"), "1");

    dismissMessage();
    logOut();
    ASSERT_EQ(answeredDialogs().size(), 1);
    EXPECT_TRUE(answeredDialogs().front().contains("log out", Qt::CaseInsensitive))
        << answeredDialogs().front().toStdString();
    EXPECT_TRUE(pageTabShown("tbLogin"));
    EXPECT_FALSE(pageTabShown("tbLogout"));
    for (const char* name :
        { "edtMyDetailsFirstname", "edtMyDetailsLastname", "edtMyDetailsUsername", "edtMyDetailsPassword" })
        EXPECT_EQ(field(name), QString()) << name;
    EXPECT_FALSE(control("btnReportRefresh")->isEnabled());

    // Somebody else tries the same user name: refused, nothing stored.
    registerUser("Bob", "Stone", "ann@example.org", "Other22");
    EXPECT_EQ(message().caption, "Error") << shown();
    EXPECT_FALSE(pageTabShown("tbLogout"));
    EXPECT_EQ(count("accounts"), "1");
    EXPECT_EQ(queryValue("SELECT firstname FROM accounts"), "Ann");
    dismissMessage();

    // A wrong password: the service's refusal, no session.
    logIn("ann@example.org", "Secret2");
    EXPECT_EQ(message().caption, "Error") << shown();
    EXPECT_FALSE(message().text.isEmpty());
    EXPECT_TRUE(pageTabShown("tbLogin"));
    EXPECT_FALSE(pageTabShown("tbLogout"));
    // Logging out ended the registration's session on the service.
    EXPECT_EQ(count("sessions"), "0");
    dismissMessage();

    // The right one, sent with Enter from the password field.
    logIn("ann@example.org", "Secret1");
    EXPECT_EQ(message().caption, "Information") << shown();
    EXPECT_EQ(pageTabText("tbLogout"), "Log out - Ann Lee");
    EXPECT_FALSE(pageTabShown("tbLogin"));
    EXPECT_EQ(field("edtMyDetailsFirstname"), "Ann");
    EXPECT_EQ(field("edtMyDetailsLastname"), "Lee");
    EXPECT_EQ(field("edtMyDetailsUsername"), "ann@example.org");
    EXPECT_TRUE(control("btnReportRefresh")->isEnabled());
    EXPECT_EQ(count("sessions"), "1");

    // My Reports of a new account: fetched, empty.
    dismissMessage();
    openPage("tbMyReports");
    EXPECT_EQ(currentPage(), control("tbMyReports"));
    EXPECT_TRUE(gridRows("dbgrdMyReports").empty());
    EXPECT_EQ(message().caption, "Information") << shown();
}

} // namespace
