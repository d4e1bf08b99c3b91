/*
 * Builds Config objects from hand-made variable maps instead of the process environment and checks
 * what comes out. fromMap wraps a std::map in the lookup function that Config::fromLookup takes,
 * and answers null for a name the map lacks, so an absent variable stays distinct from an empty
 * one. fromMapAndStored also passes a stored address as the second argument. The tests cover the
 * defaults, how webUrl and helpUrl follow the report host and port, which port and time-out texts
 * fall back to their defaults, how image host lists split at commas, and how an explicit report
 * URL, a stored one and host and port rank.
 */
#include "platform/config/Config.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

using brevant::Config;

namespace {
Config fromMap(const std::map<std::string, std::string>& vars)
{
    // The returned pointers point into the strings of the caller's map, so they are valid only
    // while that map lives.
    return Config::fromLookup([&vars](const char* name) -> const char* {
        auto it = vars.find(name);
        return it == vars.end() ? nullptr : it->second.c_str();
    });
}
} // namespace

TEST(Config, DefaultsPointAtLocalReportServiceAndPublicDatabases)
{
    // An empty map means every lookup answers null, so each field shows its built-in default.
    Config c = fromMap({});
    EXPECT_EQ(c.reportHost, "localhost");
    EXPECT_EQ(c.reportPort, 8080);
    EXPECT_EQ(c.webUrl, "http://localhost:8080");
    EXPECT_EQ(c.helpUrl, "http://localhost:8080");
    EXPECT_EQ(c.usptoHost, "patft.uspto.gov");
    EXPECT_EQ(c.usptoAppHost, "appft.uspto.gov");
    EXPECT_NE(c.usptoHost, c.usptoAppHost);
    EXPECT_EQ(c.settingsDir, "");
}

TEST(Config, WebUrlFollowsReportHostAndHelpFollowsWebUrl)
{
    struct Case
    {
        const char* host;
        const char* port;
        const char* webUrl;
    };
    // Port 80 is left out of the URL, as the default for HTTP. An empty port keeps 8080, which
    // then appears in the URL. Any other port, such as 9123, is written out.
    for (const Case& k : { Case { "reports.example", "80", "http://reports.example" },
             Case { "reports.example", "", "http://reports.example:8080" },
             Case { "127.0.0.1", "9123", "http://127.0.0.1:9123" } }) {
        Config c = fromMap({ { "BREVANT_REPORT_HOST", k.host }, { "BREVANT_REPORT_PORT", k.port } });
        EXPECT_EQ(c.webUrl, k.webUrl) << k.host << ":" << k.port;
    }
    // The trailing slash of an explicit BREVANT_WEB_URL is dropped, and helpUrl copies the result.
    Config d = fromMap({ { "BREVANT_WEB_URL", "http://127.0.0.1:8080/" } });
    EXPECT_EQ(d.webUrl, "http://127.0.0.1:8080");
    EXPECT_EQ(d.helpUrl, "http://127.0.0.1:8080");
}

TEST(Config, ReportPortKeepsDefaultWhenNotAPort)
{
    struct Case
    {
        const char* text;
        int expected;
    };
    // Only a whole decimal number from 1 to 65535 is taken. "80a" has trailing text, "0", "-1" and
    // "65536" are out of range, and the 20-digit text overflows, so each of them keeps 8080.
    for (const Case& c : { Case { "9090", 9090 }, Case { "", 8080 }, Case { "80a", 8080 }, Case { "0", 8080 },
             Case { "65536", 8080 }, Case { "-1", 8080 }, Case { "99999999999999999999", 8080 } }) {
        EXPECT_EQ(fromMap({ { "BREVANT_REPORT_PORT", c.text } }).reportPort, c.expected) << c.text;
    }
}

TEST(Config, HostSettings)
{
    // The plug-in path defaults to empty. Timing is on only for the exact text "1", so "yes"
    // leaves it off.
    EXPECT_EQ(fromMap({}).pluginPath, "");
    EXPECT_FALSE(fromMap({}).timing);
    EXPECT_EQ(fromMap({ { "BREVANT_PLUGIN", "/opt/NPBrevant.so" } }).pluginPath, "/opt/NPBrevant.so");
    EXPECT_TRUE(fromMap({ { "BREVANT_TIMING", "1" } }).timing);
    EXPECT_FALSE(fromMap({ { "BREVANT_TIMING", "yes" } }).timing);
}

TEST(Config, ImageHostsAreTwoCommaSeparatedAddresses)
{
    Config d = fromMap({});
    EXPECT_EQ(d.usptoImageHosts[0], "http://patimg1.uspto.gov");
    EXPECT_EQ(d.usptoImageHosts[1], "http://patimg2.uspto.gov");
    EXPECT_EQ(d.usptoImagePrefix, "http://patimg");
    EXPECT_EQ(d.usptoAppImageHosts[1], "http://aiw2.uspto.gov");

    // A single address fills the first slot and leaves the second empty. Of "a,b,c" only the first
    // two entries are checked.
    Config one = fromMap({ { "BREVANT_USPTO_IMAGE_HOSTS", "http://127.0.0.2:8090/img1" } });
    EXPECT_EQ(one.usptoImageHosts[0], "http://127.0.0.2:8090/img1");
    EXPECT_EQ(one.usptoImageHosts[1], "");
    Config three = fromMap({ { "BREVANT_USPTO_APP_IMAGE_HOSTS", "a,b,c" } });
    EXPECT_EQ(three.usptoAppImageHosts[0], "a");
    EXPECT_EQ(three.usptoAppImageHosts[1], "b");
}

TEST(Config, ClientTimeoutIsWholeMillisecondsUpToADayElseTheDefault)
{
    using std::chrono::milliseconds;
    EXPECT_EQ(Config::kDefaultClientTimeout, milliseconds(60000));
    EXPECT_EQ(fromMap({}).clientTimeout, Config::kDefaultClientTimeout);
    struct Case
    {
        const char* text;
        milliseconds expected;
    };
    // The accepted range is 1 to 86400000 ms, one day. One more, zero, a sign, a unit suffix, a
    // leading space or an overflowing number each give the 60000 ms default.
    for (const Case& c : { Case { "1500", milliseconds(1500) }, Case { "1", milliseconds(1) },
             Case { "86400000", milliseconds(86400000) }, Case { "86400001", Config::kDefaultClientTimeout },
             Case { "", Config::kDefaultClientTimeout }, Case { "0", Config::kDefaultClientTimeout },
             Case { "-5", Config::kDefaultClientTimeout }, Case { "2s", Config::kDefaultClientTimeout },
             Case { " 100", Config::kDefaultClientTimeout },
             Case { "99999999999999999999999", Config::kDefaultClientTimeout } }) {
        EXPECT_EQ(fromMap({ { "BREVANT_CLIENT_TIMEOUT_MS", c.text } }).clientTimeout, c.expected) << c.text;
    }
}

namespace {
Config fromMapAndStored(const std::map<std::string, std::string>& vars, const std::string& stored)
{
    // The second argument is the stored address, which ranks below BREVANT_REPORT_URL but above
    // host and port.
    return Config::fromLookup(
        [&vars](const char* name) -> const char* {
            auto it = vars.find(name);
            return it == vars.end() ? nullptr : it->second.c_str();
        },
        stored);
}
} // namespace

// The service's address with its scheme: the variable first, then the
// settings file, then the host and port, which stay plain HTTP.
TEST(Config, ReportUrlOverridesHostAndPortAndTheWebServerFollowsIt)
{
    struct Case
    {
        std::map<std::string, std::string> vars;
        std::string stored;
        const char* base;
        const char* webUrl;
    };
    // base() always shows the port, 443 for HTTPS, while webUrl leaves out the scheme's default
    // port. Scheme and host are lower-cased, and a trailing slash is dropped. The stored address
    // beats host and port (case five), the variable beats the stored one (case six), and an
    // explicit BREVANT_WEB_URL beats the web URL derived from the report address.
    const Case cases[] = {
        { {}, "", "http://localhost:8080", "http://localhost:8080" },
        { { { "BREVANT_REPORT_URL", "https://reports.example.org" } }, "", "https://reports.example.org:443",
            "https://reports.example.org" },
        { { { "BREVANT_REPORT_URL", "HTTPS://Reports.Example.org:8443/" }, { "BREVANT_REPORT_HOST", "h" },
              { "BREVANT_REPORT_PORT", "9" } },
            "", "https://reports.example.org:8443", "https://reports.example.org:8443" },
        { { { "BREVANT_REPORT_URL", "http://[::1]:9000" } }, "", "http://[::1]:9000", "http://[::1]:9000" },
        { { { "BREVANT_REPORT_HOST", "127.0.0.1" }, { "BREVANT_REPORT_PORT", "9123" } },
            "https://corp.example", "https://corp.example:443", "https://corp.example" },
        { { { "BREVANT_REPORT_URL", "https://env.example" } }, "https://file.example",
            "https://env.example:443", "https://env.example" },
        { { { "BREVANT_REPORT_URL", "https://reports.example.org" },
              { "BREVANT_WEB_URL", "https://www.example.org/" } },
            "", "https://reports.example.org:443", "https://www.example.org" },
    };
    for (const Case& c : cases) {
        const Config config = fromMapAndStored(c.vars, c.stored);
        EXPECT_EQ(config.report.base(), c.base) << c.base;
        EXPECT_TRUE(config.report.problem.empty()) << config.report.problem;
        EXPECT_EQ(config.webUrl, c.webUrl) << c.base;
        EXPECT_EQ(config.helpUrl, config.webUrl);
        // The older host and port fields mirror whichever source won.
        EXPECT_EQ(config.reportHost, config.report.host);
        EXPECT_EQ(config.reportPort, config.report.port);
    }
    EXPECT_EQ(fromMap({ { "BREVANT_REPORT_CA", "/etc/corp/ca.pem" } }).reportCaFile, "/etc/corp/ca.pem");
}

// An address the tool cannot use is never replaced by another one (least of
// all by plain HTTP): it carries a problem that names where it came from.
TEST(Config, AnUnusableReportUrlIsAProblemNotAFallBack)
{
    // Each text is unusable: it has no scheme, the wrong scheme, no host, port 0 or 65536, an
    // empty or non-numeric port, a path, user info, a query, or an unclosed IPv6 bracket.
    for (const char* text : { "reports.example.org", "ftp://reports.example.org", "https://", "https://:443",
             "https://reports.example.org:0", "https://reports.example.org:65536",
             "https://reports.example.org:", "https://reports.example.org/brevant",
             "https://user:pw@reports.example.org", "https://reports.example.org?x=1", "https://[::1",
             "https://reports.example.org:44a" }) {
        const Config config = fromMap({ { "BREVANT_REPORT_URL", text } });
        // The problem quotes the text as given and names the variable it came from.
        EXPECT_NE(config.report.problem.find(std::string("\"") + text + "\" (BREVANT_REPORT_URL)"),
            std::string::npos)
            << text << ": " << config.report.problem;
    }
    const Config stored = fromMapAndStored({}, "htps://corp.example");
    // A stored address names its settings section instead of a variable.
    EXPECT_NE(stored.report.problem.find("[ReportService]"), std::string::npos) << stored.report.problem;
}
