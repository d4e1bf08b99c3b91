// Journeys through failures of the report service and of the way to it: a
// service that stops in the middle, and answers that are no answers (a text
// page, an answer broken off, an HTTP 500, silence). Each time the user is
// told what went wrong, nothing is acted on from an earlier answer, and the
// next try works once the way is clear again. What the service stored is
// checked beside what the window shows.

#include "FaultFront.h"
#include "JourneyFixture.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTest>

#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>

namespace {

using brevant::journey::JourneyFixture;
using brevant::test::FaultFront;
using brevant::test::FrontMode;

const QString kAdvice = QStringLiteral(
    " If you make use of a proxy server, please enter the proxy server settings on the \"Settings\" tab.");

// The account every journey here signs in with.
const QString kFirst = QStringLiteral("Grace");
const QString kLast = QStringLiteral("Hopper");
const QString kUser = QStringLiteral("grace@example.org");
const QString kPassword = QStringLiteral("Cobol59");
const QString kLogoutCaption = QStringLiteral("Log out - Grace Hopper");

class ServiceFaultJourney : public JourneyFixture
{
protected:
    int sessions() { return std::stoi(queryValue("SELECT COUNT(*) FROM sessions")); }
    QString field(const char* name) { return control<QLineEdit>(name)->text(); }

    // The window of somebody who is not signed in: Login offered, no account
    // shown, the account's buttons off, no call still under way.
    void expectSignedOut()
    {
        EXPECT_TRUE(pageTabShown("tbLogin"));
        EXPECT_FALSE(pageTabShown("tbLogout"));
        EXPECT_EQ(field("edtMyDetailsUsername"), QString());
        EXPECT_FALSE(control("btnReportRefresh")->isEnabled());
        EXPECT_FALSE(control("pnlRequest")->isVisible());
    }

    void expectSignedIn()
    {
        EXPECT_EQ(message().caption, "Information") << shown();
        EXPECT_TRUE(pageTabShown("tbLogout"));
        EXPECT_EQ(pageTabText("tbLogout"), kLogoutCaption);
        EXPECT_FALSE(pageTabShown("tbLogin"));
        EXPECT_EQ(field("edtMyDetailsUsername"), kUser);
        EXPECT_TRUE(control("btnReportRefresh")->isEnabled());
    }

    // A new account that has logged in once and out again: the last answer
    // the window holds is a successful login, which no later failure may
    // pass for its own answer.
    void registerAndLogInOnce()
    {
        ASSERT_NO_FATAL_FAILURE(registerAndLogIn());
        logOut();
        expectSignedOut();
        // Each logout ended its session on the service.
        ASSERT_EQ(sessions(), 0);
    }

    // A new account, signed in by a real login (registering alone leaves the
    // account's buttons off).
    void registerAndLogIn()
    {
        registerUser(kFirst, kLast, kUser, kPassword);
        ASSERT_EQ(message().caption, "Information") << shown();
        dismissMessage();
        logOut();
        logIn(kUser, kPassword);
        expectSignedIn();
        dismissMessage();
    }
};

// The service goes away between two actions of a signed-in user and comes
// back later on the same address.
TEST_F(ServiceFaultJourney, ServiceStoppedInTheMiddleThenBack)
{
    ASSERT_NO_FATAL_FAILURE(registerAndLogIn());
    ASSERT_EQ(sessions(), 1);

    openPage("tbMyReports");
    dismissMessage();
    const int rowsBefore = static_cast<int>(gridRows("dbgrdMyReports").size());

    stopService(true);
    const QString refused = QStringLiteral("Error Message: Failed to connect to 127.0.0.1 port %1 ")
                                .arg(JourneyFixture::servicePort());

    // Signed in, the user asks for the latest reports: told why not, and
    // still signed in with the lists as they were.
    click("btnReportRefresh");
    EXPECT_EQ(message().caption, "Error") << shown();
    EXPECT_TRUE(message().text.startsWith(refused)) << shown();
    EXPECT_TRUE(message().text.endsWith(kAdvice)) << shown();
    EXPECT_FALSE(control("pnlRequest")->isVisible());
    EXPECT_TRUE(pageTabShown("tbLogout"));
    EXPECT_EQ(static_cast<int>(gridRows("dbgrdMyReports").size()), rowsBefore);
    dismissMessage();

    // Logged out, a login while the service is away: the error, and no
    // sign-in taken from the earlier login's answer the window still holds.
    logOut();
    logIn(kUser, kPassword);
    EXPECT_EQ(message().caption, "Error") << shown();
    EXPECT_TRUE(message().text.startsWith(refused)) << shown();
    expectSignedOut();
    // The logout could not reach the service: its session is still there.
    EXPECT_EQ(sessions(), 1);
    dismissMessage();

    // Back on the same address with everything it had stored.
    startService();
    EXPECT_EQ(queryValue("SELECT firstname || ' ' || lastname FROM accounts WHERE username = '"
                  + kUser.toStdString() + "'"),
        "Grace Hopper");
    logIn(kUser, kPassword);
    expectSignedIn();
    EXPECT_EQ(sessions(), 2);
}

// The form talks to the service through a front that answers wrongly on
// request; between failures it passes everything through.
class FaultyFrontJourney : public ServiceFaultJourney
{
public:
    static void SetUpTestSuite()
    {
        JourneyFixture::SetUpTestSuite();
        front_ = std::make_unique<FaultFront>(JourneyFixture::servicePort());
        // The tool reads the service's address when the plug-in starts,
        // which is after this.
        ::setenv("BREVANT_REPORT_PORT", std::to_string(front_->port()).c_str(), 1);
        // Silence must end within the journey; a login's password check
        // stays far within it even on a busy machine.
        ::setenv("BREVANT_CLIENT_TIMEOUT_MS", "5000", 1);
    }
    static void TearDownTestSuite()
    {
        front_.reset();
        JourneyFixture::TearDownTestSuite();
    }

protected:
    void SetUp() override
    {
        ServiceFaultJourney::SetUp();
        front_->setMode(FrontMode::Pass);
    }
    void TearDown() override
    {
        front_->releaseHeld();
        ServiceFaultJourney::TearDown();
    }

    static FaultFront& front() { return *front_; }

private:
    static inline std::unique_ptr<FaultFront> front_;
};

// How the user is told of one kind of broken answer.
struct BrokenAnswer
{
    FrontMode mode;
    // Whether the request reached the service (which then acted on it).
    bool reachesService;
    // The failure shows in the error panel; else the answer could not be
    // unpacked and the action ends with a message box.
    bool inPanel;
    // What the user reads, in full (a regular expression).
    QString text;
};

void PrintTo(const BrokenAnswer& c, std::ostream* out)
{
    *out << brevant::test::FrontModeName(c.mode);
}

class BrokenAnswerJourney : public FaultyFrontJourney, public ::testing::WithParamInterface<BrokenAnswer>
{
};

TEST_P(BrokenAnswerJourney, UserIsToldNothingStaleIsTakenAndTheNextLoginWorks)
{
    const BrokenAnswer& c = GetParam();
    registerAndLogInOnce();
    // Registration, login and the two logouts.
    EXPECT_EQ(front().requests(FrontMode::Pass), 4);

    front().setMode(c.mode);
    QString boxText;
    if (!c.inPanel) {
        answerNextDialog("", [&boxText](QWidget* dialog) {
            auto* box = qobject_cast<QMessageBox*>(dialog);
            if (box == nullptr)
                return;
            boxText = box->text();
            QAbstractButton* ok = box->button(QMessageBox::Ok);
            QTest::mouseClick(ok, Qt::LeftButton, {}, ok->rect().center());
        });
    }
    logIn(kUser, kPassword);
    EXPECT_EQ(front().requests(c.mode), 1);
    front().releaseHeld();

    const QRegularExpression expected(QRegularExpression::anchoredPattern(c.text));
    if (c.inPanel) {
        EXPECT_EQ(message().caption, "Error") << shown();
        EXPECT_TRUE(expected.match(message().text).hasMatch()) << shown();
    } else {
        EXPECT_TRUE(expected.match(boxText).hasMatch()) << boxText.toStdString();
        EXPECT_FALSE(message().shown) << shown();
    }
    expectSignedOut();
    // An answer broken off on its way back leaves the service's session
    // unknown to the user; the others never reached the service.
    EXPECT_EQ(sessions(), c.reachesService ? 1 : 0);

    dismissMessage();
    front().setMode(FrontMode::Pass);
    logIn(kUser, kPassword);
    expectSignedIn();
    EXPECT_EQ(sessions(), c.reachesService ? 2 : 1);
}

INSTANTIATE_TEST_SUITE_P(Faults, BrokenAnswerJourney,
    ::testing::Values(
        BrokenAnswer { FrontMode::PlainText, false, false, QStringLiteral("Error - invalid header") },
        BrokenAnswer { FrontMode::CutAnnounced, true, true,
            QStringLiteral("Error Code: 18 Error Message: transfer closed with \\d+ bytes remaining to read")
                + QRegularExpression::escape(kAdvice) },
        BrokenAnswer { FrontMode::CutUnannounced, true, false,
            QStringLiteral("Error - the answer ends before its packed data") },
        BrokenAnswer { FrontMode::ServerError, false, true,
            QStringLiteral("Error Code: 500 Error Message: HTTP/1\\.1 500 Internal Server Error")
                + QRegularExpression::escape(kAdvice) },
        BrokenAnswer { FrontMode::Silent, false, true,
            QStringLiteral(
                "Error Code: 110 Error Message: Connection timed out \\(no answer within 5 seconds\\)")
                + QRegularExpression::escape(kAdvice) }),
    [](const auto& info) { return std::string(brevant::test::FrontModeName(info.param.mode)); });

} // namespace
