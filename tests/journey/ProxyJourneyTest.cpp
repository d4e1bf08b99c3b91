// The way to the service through an authenticating HTTP proxy, set up on the
// Settings tab as a user behind such a proxy does it: wrong credentials fail
// clearly and store nothing, the right ones carry the login through the
// proxy, and an emptied proxy server goes straight to the service again.

#include "ForwardProxy.h"
#include "JourneyFixture.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QTest>

#include <string>

namespace {

using brevant::journey::JourneyFixture;

const QString kAdvice = QStringLiteral(
    " If you make use of a proxy server, please enter the proxy server settings on the \"Settings\" tab.");

class ProxyJourney : public JourneyFixture
{
protected:
    int sessions() { return std::stoi(queryValue("SELECT COUNT(*) FROM sessions")); }

    // Fills the proxy fields on the Settings tab and presses OK, the save
    // tick left off: the settings hold for this run only.
    void setProxy(const QString& server, const QString& port, const QString& user, const QString& password)
    {
        openPage("AdvPage1");
        if (!groupItem("chbxUseProxy", 0)->isChecked())
            clickGroupItem("chbxUseProxy", 0);
        ASSERT_TRUE(control("edtProxyServer")->isEnabled());
        ASSERT_FALSE(groupItem("chbxSettings", 0)->isChecked());
        type("edtProxyServer", server);
        type("edtProxyPort", port);
        type("edtProxyUsername", user);
        type("edtProxyPassword", password);
        click("btnProxyOK");
        // Applying without saving says nothing.
        EXPECT_FALSE(message().shown) << shown();
    }
};

TEST_F(ProxyJourney, LoginThroughAnAuthenticatingProxy)
{
    registerUser("Alan", "Turing", "alan@example.org", "Enigma42");
    ASSERT_EQ(message().caption, "Information") << shown();
    dismissMessage();
    logOut();
    // Logging out ended the registration's session on the service.
    ASSERT_EQ(sessions(), 0);

    brevant::test::ForwardProxy proxy("netuser", "Pr0xy pass");
    const QString proxyPort = QString::number(proxy.port());

    // Wrong password for the proxy: the proxy's refusal, word for word, and
    // nothing reaches the service.
    setProxy(QStringLiteral("127.0.0.1"), proxyPort, QStringLiteral("netuser"), QStringLiteral("wrong"));
    logIn("alan@example.org", "Enigma42");
    EXPECT_EQ(message().caption, "Error") << shown();
    EXPECT_EQ(message().text,
        QStringLiteral("Error Code: 407 Error Message: HTTP/1.1 407 Proxy Authentication Required")
            + kAdvice);
    EXPECT_GE(proxy.refused(), 1);
    EXPECT_EQ(proxy.forwarded(), 0);
    EXPECT_TRUE(pageTabShown("tbLogin"));
    EXPECT_FALSE(pageTabShown("tbLogout"));
    EXPECT_EQ(sessions(), 0);
    dismissMessage();

    // The right password: the proxy passes the login on (it forwards only
    // requests that carry its credentials) and the service signs the user in.
    setProxy(QStringLiteral("127.0.0.1"), proxyPort, QStringLiteral("netuser"), QStringLiteral("Pr0xy pass"));
    logIn("alan@example.org", "Enigma42");
    EXPECT_EQ(message().caption, "Information") << shown();
    EXPECT_EQ(pageTabText("tbLogout"), "Log out - Alan Turing");
    EXPECT_FALSE(pageTabShown("tbLogin"));
    EXPECT_EQ(proxy.forwarded(), 1);
    const std::string service
        = "http://127.0.0.1:" + std::to_string(JourneyFixture::servicePort()) + "/Action?";
    EXPECT_EQ(proxy.lastTarget().rfind(service, 0), 0u) << proxy.lastTarget();
    EXPECT_EQ(sessions(), 1);

    // My Reports' fetch goes the same way.
    dismissMessage();
    openPage("tbMyReports");
    EXPECT_EQ(message().caption, "Information") << shown();
    EXPECT_EQ(proxy.forwarded(), 2);
    dismissMessage();

    // The logout goes the same way; an empty server field then turns the
    // proxy off: straight to the service.
    logOut();
    EXPECT_EQ(proxy.forwarded(), 3);
    setProxy(QString(), proxyPort, QString(), QString());
    logIn("alan@example.org", "Enigma42");
    EXPECT_EQ(message().caption, "Information") << shown();
    EXPECT_TRUE(pageTabShown("tbLogout"));
    EXPECT_EQ(proxy.forwarded(), 3);
    EXPECT_EQ(sessions(), 1);
}

} // namespace
