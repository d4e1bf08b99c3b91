// The database profile on the form: the Settings tab's choice kept in the
// settings file beside the proxy settings, the result browsers sent to the
// chosen profile's addresses, and pages of the current profile read for
// their number and title.

#include "FormTestSupport.h"
#include "TestFolder.h"
#include "platform/config/Config.h"
#include "search/CurrentQueryBuilders.h"
#include "service/DatabaseSettings.h"
#include "service/KLEVRecords.h"
#include "service/ProxySettings.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace {

using Access = TestAccess;
using brevant::DatabaseProfile;
using brevant::Website;

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class DatabaseProfileForm : public ::testing::Test, protected FormWithFakes
{
protected:
    void SetUp() override
    {
        // The environment's choice would win over the stored one.
        ASSERT_TRUE(brevant::config().databases.empty()) << "run without BREVANT_DATABASES";
        std::filesystem::create_directories(folder / "program");
        Access::UseFolders(f(), folder / "program", folder / "user");
    }
    TPluginTestForm& f() { return *form; }
    std::filesystem::path settingsFile() const { return folder / "program" / brevant::kSettingsFileName; }
    brevant::FakeWebBrowser* browser(Website w)
    {
        return static_cast<brevant::FakeWebBrowser*>(Access::Slot(f(), w).wb->browser());
    }

    brevant::test::TestFolder folder { "profile-form-" };
};

TEST_F(DatabaseProfileForm, ChoiceIsLabelledAndStartsClassic)
{
    EXPECT_EQ(f().ui.lblDatabaseProfile->buddy(), f().ui.cbDatabaseProfile);
    EXPECT_EQ(f().ui.cbDatabaseProfile->count(), 2);
    Access::RestoreDatabaseProfile(f());
    EXPECT_EQ(f().ui.cbDatabaseProfile->currentIndex(), 0);
    EXPECT_EQ(Access::Profile(f()), DatabaseProfile::Classic);
    // Showing the profile writes nothing.
    EXPECT_FALSE(std::filesystem::exists(settingsFile()));
}

TEST_F(DatabaseProfileForm, ChoosingByKeyboardAppliesAndStoresBesideTheProxySettings)
{
    brevant::SaveProxySettings(settingsFile(), { "pw", "3128", "proxy.local", "alice" });
    f().ui.cbDatabaseProfile->setFocus();
    QTest::keyClick(f().ui.cbDatabaseProfile, Qt::Key_Down);
    EXPECT_EQ(Access::Profile(f()), DatabaseProfile::Current);
    EXPECT_EQ(readFile(settingsFile()),
        "[Proxy Server Settings]\r\nPassword=pw\r\nUsername=alice\r\nServer=proxy.local\r\nPort=3128\r\n"
        "\r\n[Databases]\r\nProfile=current\r\n");

    // The next start finds it again.
    Access::Profile(f()) = DatabaseProfile::Classic;
    f().ui.cbDatabaseProfile->blockSignals(true);
    f().ui.cbDatabaseProfile->setCurrentIndex(0);
    f().ui.cbDatabaseProfile->blockSignals(false);
    Access::RestoreDatabaseProfile(f());
    EXPECT_EQ(Access::Profile(f()), DatabaseProfile::Current);
    EXPECT_EQ(f().ui.cbDatabaseProfile->currentIndex(), 1);
    EXPECT_EQ(brevant::LoadProxySettings(settingsFile()).server, "proxy.local");
}

TEST_F(DatabaseProfileForm, StoredNameThatIsNoProfileStartsClassic)
{
    std::ofstream(settingsFile()) << "[Databases]\nProfile=newest\n";
    Access::Profile(f()) = DatabaseProfile::Current;
    Access::RestoreDatabaseProfile(f());
    EXPECT_EQ(Access::Profile(f()), DatabaseProfile::Classic);
}

TEST_F(DatabaseProfileForm, SearchSendsEachBrowserToTheChosenProfilesAddress)
{
    const brevant::SearchHosts hosts = brevant::SearchHosts::fromConfig(brevant::config());
    f().ui.edtTitle->setText("motor and not brush");
    f().ui.edtAbstract->setText("spin*");
    for (const DatabaseProfile profile : brevant::kDatabaseProfiles) {
        SCOPED_TRACE(std::string(brevant::profileName(profile)));
        Access::Profile(f()) = profile;
        brevant::TKLEVResponse& r = Access::Response(f());
        r.searchtimes.clear();
        for (const brevant::Database& d : brevant::kDatabases) {
            brevant::TSearchTimesItem item;
            item.websiteid = brevant::websiteId(d.website);
            r.searchtimes.push_back(item);
        }
        Access::NavigateSearchResults(f());
        for (const brevant::Database& d : brevant::kDatabases) {
            const auto& navigations = browser(d.website)->navigations();
            ASSERT_FALSE(navigations.empty());
            const brevant::SearchRequest expected = brevant::buildSearchRequest(
                brevant::websiteId(d.website), "motor and not brush", "spin*", "", 0, hosts, profile);
            EXPECT_EQ(navigations.back().url.toEncoded().toStdString(), expected.url) << d.name;
            EXPECT_EQ(navigations.back().postData.toStdString(), expected.postBody) << d.name;
        }
    }
}

TEST_F(DatabaseProfileForm, CurrentPagesAreReadForNumberAndTitle)
{
    Access::Profile(f()) = DatabaseProfile::Current;
    const QUrl url("https://patents.google.com/patent/US7654321B2/en");
    browser(Website::GooglePatents)
        ->setPage(url,
            { "no classic markers here",
                "<HEAD><TITLE>US7654321B2 - Widget holder - Google Patents</TITLE>"
                "<META name=DC.title content=\"Widget holder\"></HEAD>",
                {} });
    browser(Website::GooglePatents)->navigate(url);
    browser(Website::GooglePatents)->completeNavigation();
    DatabaseSlot& s = Access::Slot(f(), Website::GooglePatents);
    EXPECT_EQ(s.FPatNo, "US7654321B2");
    EXPECT_EQ(s.FPatentTitle, "Widget holder");

    // An Espacenet document page becomes the page offered for later views.
    const QUrl doc("https://worldwide.espacenet.com/patent/search/family/1/publication/EP1234567A1");
    browser(Website::EspaceNet)->setPage(doc, { "", "<HEAD><TITLE>Espacenet</TITLE></HEAD>", {} });
    browser(Website::EspaceNet)->navigate(doc);
    browser(Website::EspaceNet)->completeNavigation();
    EXPECT_EQ(Access::Slot(f(), Website::EspaceNet).FPatNo, "EP1234567A1");
    EXPECT_EQ(Access::MasterPageURL(f()), doc.toEncoded().toStdString());
}

} // namespace
