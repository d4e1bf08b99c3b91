// The address rule of captures, over address values and host texts only: no
// lookups, no traffic.

#include "server/net/AddressRules.h"

#include <gtest/gtest.h>

using namespace brevant::server;

namespace {

IpAddress parsed(const char* text)
{
    auto a = parseHostAddress(text);
    EXPECT_TRUE(a) << text;
    return a.value_or(IpAddress {});
}

TEST(AddressRules, ClassifiesEveryRangeThatIsNotPublic)
{
    struct Case
    {
        const char* address;
        AddressKind kind;
    };
    const Case cases[] = {
        { "127.0.0.1", AddressKind::Loopback },
        { "127.255.255.254", AddressKind::Loopback },
        { "::1", AddressKind::Loopback },
        { "10.0.0.1", AddressKind::Private },
        { "10.255.255.255", AddressKind::Private },
        { "172.16.0.1", AddressKind::Private },
        { "172.31.255.255", AddressKind::Private },
        { "192.168.1.1", AddressKind::Private },
        { "100.64.0.1", AddressKind::Private },
        { "169.254.169.254", AddressKind::LinkLocal },
        { "169.254.0.1", AddressKind::LinkLocal },
        { "fe80::1", AddressKind::LinkLocal },
        { "febf::1", AddressKind::LinkLocal },
        { "fc00::1", AddressKind::UniqueLocal },
        { "fd12:3456::1", AddressKind::UniqueLocal },
        { "fec0::1", AddressKind::UniqueLocal },
        { "0.0.0.0", AddressKind::Unspecified },
        { "0.1.2.3", AddressKind::Unspecified },
        { "::", AddressKind::Unspecified },
        { "224.0.0.1", AddressKind::Multicast },
        { "255.255.255.255", AddressKind::Multicast },
        { "ff02::1", AddressKind::Multicast },
        { "192.0.2.1", AddressKind::Reserved },
        { "198.18.0.1", AddressKind::Reserved },
        { "240.0.0.1", AddressKind::Reserved },
        { "2001:db8::1", AddressKind::Reserved },
        { "2001:0::1", AddressKind::Reserved },
        { "100::1", AddressKind::Reserved },
        // IPv4 inside IPv6 is judged by the IPv4 address.
        { "::ffff:127.0.0.1", AddressKind::Loopback },
        { "::ffff:7f00:1", AddressKind::Loopback },
        { "::ffff:10.0.0.1", AddressKind::Private },
        { "::ffff:169.254.169.254", AddressKind::LinkLocal },
        { "::127.0.0.1", AddressKind::Loopback },
        { "64:ff9b::10.0.0.1", AddressKind::Private },
        { "2002:7f00:1::", AddressKind::Loopback },
        { "2002:c0a8:101::1", AddressKind::Private },
        // Public neighbours of the ranges above.
        { "8.8.8.8", AddressKind::Public },
        { "172.15.255.255", AddressKind::Public },
        { "172.32.0.0", AddressKind::Public },
        { "169.253.255.255", AddressKind::Public },
        { "11.0.0.1", AddressKind::Public },
        { "126.255.255.255", AddressKind::Public },
        { "128.0.0.1", AddressKind::Public },
        { "223.255.255.255", AddressKind::Public },
        { "2606:4700::1111", AddressKind::Public },
        { "::ffff:8.8.8.8", AddressKind::Public },
        { "2002:808:808::1", AddressKind::Public },
    };
    for (const auto& c : cases)
        EXPECT_EQ(classifyAddress(parsed(c.address)), c.kind) << c.address;
}

TEST(AddressRules, ReadsEverySpellingOfAnAddressAsBrowsersDo)
{
    struct Case
    {
        const char* host;
        const char* address; // nullptr: not an address
    };
    const Case cases[] = {
        { "127.0.0.1", "127.0.0.1" },
        { "2130706433", "127.0.0.1" },
        { "0x7f000001", "127.0.0.1" },
        { "0X7F000001", "127.0.0.1" },
        { "0177.0.0.1", "127.0.0.1" },
        { "0177.0000.0000.0001", "127.0.0.1" },
        { "0x7f.0.0.1", "127.0.0.1" },
        { "0x7f.1", "127.0.0.1" },
        { "127.1", "127.0.0.1" },
        { "127.0.1", "127.0.0.1" },
        { "127.0.0.1.", "127.0.0.1" },
        { "%31%32%37.0.0.1", "127.0.0.1" },
        { "0", "0.0.0.0" },
        { "0x", "0.0.0.0" },
        { "10.0.0.01", "10.0.0.1" },
        { "167772161", "10.0.0.1" },
        { "0xa9fea9fe", "169.254.169.254" },
        { "[::1]", "::1" },
        { "::1", "::1" },
        { "[::ffff:127.0.0.1]", "::ffff:127.0.0.1" },
        { "[0:0:0:0:0:ffff:7f00:1]", "::ffff:127.0.0.1" },
        { "example.org", nullptr },
        { "localhost", nullptr },
        { "127.0.0.1.example.org", nullptr },
        { "1.2.3.4.5", nullptr },
        { "256.0.0.1", nullptr },
        { "4294967296", nullptr },
        { "08.0.0.1", nullptr },
        { "0xg", nullptr },
        { "[::1", nullptr },
        { "[fe80::1%25eth0]", nullptr },
        { "", nullptr },
    };
    for (const auto& c : cases) {
        auto a = parseHostAddress(c.host);
        if (!c.address) {
            EXPECT_FALSE(a) << c.host << " read as " << a->text();
            continue;
        }
        ASSERT_TRUE(a) << c.host;
        EXPECT_EQ(a->text(), c.address) << c.host;
    }
}

TEST(AddressRules, FindsTheHostOfAnAddress)
{
    struct Case
    {
        const char* url;
        const char* host;
    };
    const Case cases[] = {
        { "http://example.org/x", "example.org" },
        { "https://example.org:8443", "example.org" },
        { "http://user:pw@127.0.0.1:8080/", "127.0.0.1" },
        { "http://a@b@10.0.0.1/", "10.0.0.1" },
        { "http://[::1]:8080/x", "[::1]" },
        { "http://2130706433?x", "2130706433" },
        { "http://127.0.0.1\\@example.org/", "127.0.0.1" },
        { "http://example.org#frag", "example.org" },
        { "http:///nothing", nullptr },
        { "not a url", nullptr },
    };
    for (const auto& c : cases) {
        auto h = hostOfUrl(c.url);
        if (!c.host)
            EXPECT_FALSE(h) << c.url;
        else
            EXPECT_EQ(h.value_or("(none)"), c.host) << c.url;
    }
}

TEST(AddressRules, RefusesLocalNamesAndAddressesButNotOtherNames)
{
    for (const char* host :
        { "localhost", "LOCALHOST", "localhost.", "db.localhost", "127.0.0.1", "2130706433", "[::1]",
            "[::ffff:127.0.0.1]", "10.0.0.1", "[fd00::1]", "169.254.169.254", "[fe80::1%25eth0]" })
        EXPECT_TRUE(refusedHost(host)) << host;
    for (const char* host : { "example.org", "8.8.8.8", "[2606:4700::1111]", "localhost.example.org" })
        EXPECT_FALSE(refusedHost(host)) << host;
    EXPECT_NE(refusedHost("169.254.169.254")->find("link-local"), std::string::npos);
}

} // namespace
