// The second look the browsers' certificate errors get: a chain is vouched
// for by the organisation's authorities only when it leads to one of them,
// is valid now and names the host.

#include "platform/net/ServiceAuthorities.h"

#include "TestCertificates.h"
#include "TestFolder.h"

#include <gtest/gtest.h>

namespace {

using brevant::test::KeyAndCertificate;
using brevant::test::TestAuthority;

QList<QSslCertificate> chainOf(const KeyAndCertificate& pair)
{
    return QSslCertificate::fromData(QByteArray::fromStdString(pair.certificatePem), QSsl::Pem);
}

TEST(ServiceAuthorities, OnlyASoundChainToTheOrganisationsAuthorityForTheHost)
{
    brevant::test::TestFolder folder("service-authorities-");
    TestAuthority corp("Corp Authority");
    TestAuthority stranger("Stranger Authority");
    const QString pem = QString::fromStdString(corp.writeCertificate(folder / "corp.pem").string());
    struct Case
    {
        const char* name;
        KeyAndCertificate certificate;
        const char* host;
        QString authorities;
        bool vouched;
    };
    const Case cases[] = {
        { "sound", corp.issue({ "reports.corp.example" }), "reports.corp.example", pem, true },
        { "IP address", corp.issue({ "127.0.0.1" }), "127.0.0.1", pem, true },
        { "another host", corp.issue({ "reports.corp.example" }), "evil.example", pem, false },
        { "expired", corp.issue({ "reports.corp.example" }, -30L * 86400, -86400), "reports.corp.example",
            pem, false },
        { "another authority", stranger.issue({ "reports.corp.example" }), "reports.corp.example", pem,
            false },
        { "no authority file", corp.issue({ "reports.corp.example" }), "reports.corp.example",
            QString::fromStdString((folder / "missing.pem").string()), false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(
            brevant::ChainVerifiesAgainst(chainOf(c.certificate), QString::fromLatin1(c.host), c.authorities),
            c.vouched)
            << c.name;
    EXPECT_FALSE(brevant::ChainVerifiesAgainst({}, QStringLiteral("reports.corp.example"), pem));
}

} // namespace
