#include "platform/config/Config.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

using brevant::Config;

namespace {
Config fromMap(const std::map<std::string, std::string>& vars)
{
    return Config::fromLookup([&vars](const char* name) -> const char* {
        auto it = vars.find(name);
        return it == vars.end() ? nullptr : it->second.c_str();
    });
}
} // namespace

TEST(Config, DefaultsPointAtLocalReportServiceAndPublicDatabases)
{
    Config c = fromMap({});
    EXPECT_EQ(c.reportHost, "localhost");
    EXPECT_EQ(c.reportPort, 8080);
    EXPECT_EQ(c.webUrl, "http://localhost");
    EXPECT_EQ(c.helpUrl, "http://localhost");
    EXPECT_EQ(c.usptoHost, "patft.uspto.gov");
    EXPECT_EQ(c.usptoAppHost, "appft.uspto.gov");
    EXPECT_NE(c.usptoHost, c.usptoAppHost);
    EXPECT_EQ(c.settingsDir, "");
}

TEST(Config, WebUrlFollowsReportHostAndHelpFollowsWebUrl)
{
    Config c = fromMap({ { "BREVANT_REPORT_HOST", "reports.example" } });
    EXPECT_EQ(c.webUrl, "http://reports.example");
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
    for (const Case& c : { Case { "9090", 9090 }, Case { "", 8080 }, Case { "80a", 8080 }, Case { "0", 8080 },
             Case { "65536", 8080 }, Case { "-1", 8080 }, Case { "99999999999999999999", 8080 } }) {
        EXPECT_EQ(fromMap({ { "BREVANT_REPORT_PORT", c.text } }).reportPort, c.expected) << c.text;
    }
}

TEST(Config, HostSettings)
{
    EXPECT_EQ(fromMap({}).pluginPath, "");
    EXPECT_FALSE(fromMap({}).timing);
    EXPECT_EQ(fromMap({ { "BREVANT_PLUGIN", "/opt/NPBrevant.so" } }).pluginPath, "/opt/NPBrevant.so");
    EXPECT_TRUE(fromMap({ { "BREVANT_TIMING", "1" } }).timing);
    EXPECT_FALSE(fromMap({ { "BREVANT_TIMING", "yes" } }).timing);
}
