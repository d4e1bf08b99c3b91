#include "service/ProxySettings.h"

#include "service/DatabaseSettings.h"

#include "TestFolder.h"
#include "platform/ini/IniFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

using namespace brevant;

namespace {

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class ProxySettingsFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(folder / "program");
        std::ofstream(folder / "plain") << "x";
    }

    // A folder that nobody, root included, can write into.
    std::filesystem::path unwritable() const { return folder / "plain" / "program"; }

    brevant::test::TestFolder folder { "proxy-test-" };
};

TEST_F(ProxySettingsFile, SavedKeysComeInTheirFixedOrderAndOtherContentStays)
{
    const auto file = folder / "program" / kSettingsFileName;
    std::ofstream(file, std::ios::binary) << "[Other]\r\nKeep=1\r\n";
    SaveProxySettings(file, { "pw", "3128", "proxy.local", "alice" });
    EXPECT_EQ(readFile(file),
        "[Other]\r\nKeep=1\r\n\r\n[Proxy Server Settings]\r\nPassword=pw\r\nUsername=alice\r\n"
        "Server=proxy.local\r\nPort=3128\r\n");

    // Saving again rewrites the values in place.
    SaveProxySettings(file, { "", "8080", "other", "bob" });
    EXPECT_EQ(readFile(file),
        "[Other]\r\nKeep=1\r\n\r\n[Proxy Server Settings]\r\nPassword=\r\nUsername=bob\r\n"
        "Server=other\r\nPort=8080\r\n");
}

TEST_F(ProxySettingsFile, RestoreReadsWhatWasSavedThroughTheCodePage)
{
    const auto file = folder / "program" / kSettingsFileName;
    SaveProxySettings(file, { "p\xE2\x82\xAC\xE4\xB8\xAD", "80", "proxy", "Jos\xC3\xA9" });
    EXPECT_EQ(LoadProxySettings(file), (ProxyFields { "p\xE2\x82\xAC?", "80", "proxy", "Jos\xC3\xA9" }));
}

TEST_F(ProxySettingsFile, MissingKeysReadAsEmpty)
{
    const auto file = folder / "program" / kSettingsFileName;
    std::ofstream(file) << "[Proxy Server Settings]\nServer=proxy\n";
    EXPECT_EQ(LoadProxySettings(file), (ProxyFields { "", "", "proxy", "" }));
}

TEST_F(ProxySettingsFile, UnwritableProgramFolderFallsBackToTheSettingsFolder)
{
    const auto program = folder / "program";
    const auto user = folder / "user";
    EXPECT_EQ(SettingsFilePath(program, "", user), program / kSettingsFileName);
    EXPECT_EQ(
        SettingsFilePath(unwritable(), (folder / "set").string(), user), folder / "set" / kSettingsFileName);
    EXPECT_EQ(SettingsFilePath(unwritable(), "", user), user / kSettingsFileName);
    EXPECT_EQ(SettingsFilePath("", "", user), user / kSettingsFileName);

    // The fallback folder is made on first save.
    SaveProxySettings(SettingsFilePath(unwritable(), "", user), { "pw", "1", "s", "u" });
    EXPECT_EQ(SettingsFileToRead(unwritable(), "", user), user / kSettingsFileName);
    EXPECT_EQ(LoadProxySettings(user / kSettingsFileName).server, "s");
}

TEST_F(ProxySettingsFile, StartUpFindsAFileLeftInTheProgramFolder)
{
    const auto program = folder / "program";
    const auto user = folder / "user";
    EXPECT_EQ(SettingsFileToRead(program, "", user), std::nullopt);
    std::ofstream(program / kSettingsFileName) << "[Proxy Server Settings]\n";
    EXPECT_EQ(SettingsFileToRead(program, "", user), program / kSettingsFileName);
}

TEST_F(ProxySettingsFile, SavingWhereNothingCanBeWrittenNamesTheFile)
{
    const auto file = unwritable() / kSettingsFileName;
    try {
        SaveProxySettings(file, { "pw", "1", "s", "u" });
        FAIL() << "no error";
    } catch (const IniWriteError& error) {
        EXPECT_EQ(std::string(error.what()), "Unable to write to " + file.string());
    }
}

struct PortCase
{
    const char* text;
    int port; // 0: refused
};

class ProxyPortTest : public ::testing::TestWithParam<PortCase>
{
};

TEST_P(ProxyPortTest, OnlyWholeNumbersThatArePortsAreAccepted)
{
    const std::optional<int> port = ParseProxyPort(GetParam().text);
    if (GetParam().port == 0) {
        EXPECT_EQ(port, std::nullopt);
        EXPECT_EQ(ProxyFromFields({ "pw", GetParam().text, "proxy", "u" }), std::nullopt);
    } else {
        EXPECT_EQ(port, GetParam().port);
        const auto proxy = ProxyFromFields({ "pw", GetParam().text, "proxy", "u" });
        ASSERT_TRUE(proxy);
        EXPECT_EQ(proxy->port, GetParam().port);
        EXPECT_EQ(proxy->server, "proxy");
        EXPECT_EQ(proxy->username, "u");
        EXPECT_EQ(proxy->password, "pw");
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ProxyPortTest,
    ::testing::Values(PortCase { "8080", 8080 }, PortCase { " 3128 ", 3128 }, PortCase { "+80", 80 },
        PortCase { "1", 1 }, PortCase { "65535", 65535 }, PortCase { "", 0 }, PortCase { " ", 0 },
        PortCase { "0", 0 }, PortCase { "65536", 0 }, PortCase { "-1", 0 }, PortCase { "80a", 0 },
        PortCase { "99999999999", 0 }, PortCase { "8 0", 0 }));

TEST(ProxyPort, RefusalTextQuotesWhatWasTypedAndSaysWhatIsWrong)
{
    EXPECT_EQ(InvalidPortText(""), "'' is not a valid integer value");
    EXPECT_EQ(InvalidPortText("80a"), "'80a' is not a valid integer value");
    EXPECT_EQ(InvalidPortText("99999999999"), "'99999999999' is not a valid integer value");
    EXPECT_EQ(InvalidPortText("0"), "'0' is not a valid port: the port must be from 1 to 65535");
    EXPECT_EQ(InvalidPortText(" 70000"), "' 70000' is not a valid port: the port must be from 1 to 65535");
    EXPECT_EQ(InvalidPortText("-1"), "'-1' is not a valid port: the port must be from 1 to 65535");
}

} // namespace

namespace {

TEST_F(ProxySettingsFile, DatabaseProfileHasItsOwnSectionBesideTheProxy)
{
    const auto file = folder / "program" / kSettingsFileName;
    EXPECT_EQ(LoadDatabaseProfile(file), "");
    SaveProxySettings(file, { "pw", "3128", "proxy.local", "alice" });
    SaveDatabaseProfile(file, DatabaseProfile::Current);
    EXPECT_EQ(readFile(file),
        "[Proxy Server Settings]\r\nPassword=pw\r\nUsername=alice\r\nServer=proxy.local\r\nPort=3128\r\n"
        "\r\n[Databases]\r\nProfile=current\r\n");
    EXPECT_EQ(startUpProfile("", LoadDatabaseProfile(file)), DatabaseProfile::Current);

    // Either section written again leaves the other one alone.
    SaveProxySettings(file, { "", "8080", "other", "bob" });
    SaveDatabaseProfile(file, DatabaseProfile::Classic);
    EXPECT_EQ(readFile(file),
        "[Proxy Server Settings]\r\nPassword=\r\nUsername=bob\r\nServer=other\r\nPort=8080\r\n"
        "\r\n[Databases]\r\nProfile=classic\r\n");
    EXPECT_EQ(LoadProxySettings(file).server, "other");
    EXPECT_EQ(startUpProfile("", LoadDatabaseProfile(file)), DatabaseProfile::Classic);
}

TEST_F(ProxySettingsFile, DatabaseProfileThatCannotBeWrittenNamesTheFile)
{
    const auto file = unwritable() / kSettingsFileName;
    try {
        SaveDatabaseProfile(file, DatabaseProfile::Current);
        FAIL() << "no error";
    } catch (const IniWriteError& e) {
        EXPECT_NE(std::string(e.what()).find(file.string()), std::string::npos) << e.what();
    }
}

} // namespace
