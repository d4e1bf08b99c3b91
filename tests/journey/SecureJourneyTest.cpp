// The login journey over HTTPS: the tool is pointed at the service with
// BREVANT_REPORT_URL=https://localhost:PORT and BREVANT_REPORT_CA, as an
// organisation points it at its own service, through a TLS front on loopback
// whose authority and certificates the test makes. A certificate that fails
// its check is shown as an error and nothing reaches the service.

#include "JourneyFixture.h"
#include "TestCertificates.h"
#include "TlsFront.h"

#include <QLabel>
#include <QPixmap>

#include <filesystem>
#include <memory>

namespace {

using brevant::journey::JourneyFixture;

class SecureJourney : public JourneyFixture
{
public:
    static void SetUpTestSuite()
    {
        JourneyFixture::SetUpTestSuite();
        folder_
            = std::filesystem::temp_directory_path() / ("brevant-tls-journey-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder_);
        authority_ = std::make_unique<brevant::test::TestAuthority>("Journey Test Authority");
        front_ = std::make_unique<brevant::test::TlsFront>(
            JourneyFixture::servicePort(), authority_->issue({ "localhost" }));
        // The plug-in reads the addresses when its form starts, after this.
        const std::string url = "https://localhost:" + std::to_string(front_->port());
        ::setenv("BREVANT_REPORT_URL", url.c_str(), 1);
        ::setenv("BREVANT_REPORT_CA", authority_->writeCertificate(folder_ / "authority.pem").c_str(), 1);
        ::setenv("BREVANT_WEB_URL", url.c_str(), 1);
        ::setenv("BREVANT_HELP_URL", url.c_str(), 1);
    }
    static void TearDownTestSuite()
    {
        front_.reset();
        authority_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
        JourneyFixture::TearDownTestSuite();
    }

protected:
    int sessions() { return std::stoi(queryValue("SELECT COUNT(*) FROM sessions")); }
    static brevant::test::TlsFront& front() { return *front_; }
    static brevant::test::TestAuthority& authority() { return *authority_; }

private:
    static inline std::filesystem::path folder_;
    static inline std::unique_ptr<brevant::test::TestAuthority> authority_;
    static inline std::unique_ptr<brevant::test::TlsFront> front_;
};

TEST_F(SecureJourney, RegisterAndLogInOverHttpsAndAWrongCertificateSendsNothing)
{
    // The logos come from the same service, over HTTPS as well.
    EXPECT_TRUE(waitFor([this] { return !control<QLabel>("wbWipoLogo")->pixmap().isNull(); }, 20000));
    registerUser("Ada", "Lovelace", "ada@example.org", "Engine42");
    ASSERT_EQ(message().caption, "Information") << shown();
    EXPECT_TRUE(pageTabShown("tbLogout"));
    dismissMessage();
    logOut();
    const int signedOut = sessions();

    logIn("ada@example.org", "Engine42");
    ASSERT_EQ(message().caption, "Information") << shown();
    EXPECT_TRUE(pageTabShown("tbLogout"));
    EXPECT_EQ(pageTabText("tbLogout"), "Log out - Ada Lovelace");
    EXPECT_EQ(sessions(), signedOut + 1);
    EXPECT_GE(front().passed(), 2);
    dismissMessage();
    logOut();
    const int before = sessions();

    // The front now shows an expired certificate: the error says so, and
    // the login never reaches the service.
    front().setCertificate(authority().issue({ "localhost" }, -30L * 86400, -86400));
    const int passed = front().passed();
    logIn("ada@example.org", "Engine42");
    EXPECT_EQ(message().caption, "Error") << shown();
    EXPECT_EQ(message().text,
        QStringLiteral(
            "Error Message: Certificate check failed: the certificate of localhost:%1 has expired. "
            "Nothing was sent.")
            .arg(front().port()))
        << shown();
    EXPECT_FALSE(pageTabShown("tbLogout"));
    if (const char* dir = std::getenv("BREVANT_SHOT_DIR"))
        form()->window()->grab().save(
            QString::fromLocal8Bit(dir) + QStringLiteral("/certificate-expired.png"));
    EXPECT_EQ(front().passed(), passed);
    EXPECT_EQ(sessions(), before);
    dismissMessage();

    // A good certificate again: the same login goes through.
    front().setCertificate(authority().issue({ "localhost" }));
    logIn("ada@example.org", "Engine42");
    EXPECT_EQ(message().caption, "Information") << shown();
    EXPECT_EQ(sessions(), before + 1);
}

} // namespace
