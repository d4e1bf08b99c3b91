// The form's side of the database profile: the choice on the Settings tab and
// where it is kept, the request each database's browser is sent in the
// chosen profile, and what a page of the current profile is read for.

#include "ui/KLEVForm.h"

#include "platform/browser/WebBrowser.h"
#include "platform/config/Config.h"
#include "reports/CurrentReading.h"
#include "search/CurrentQueryBuilders.h"
#include "search/QueryBuilders.h"
#include "service/DatabaseSettings.h"
#include "service/ProxySettings.h"
#include "ui/widgets/BrowserHost.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QPointer>
#include <QSignalBlocker>

void TPluginTestForm::BindDatabaseProfileHandlers()
{
    ui.cbDatabaseProfile->view()->setAccessibleName(QStringLiteral("Search addresses"));
    // Any way of choosing (mouse, keys, assistive technology) changes the
    // current index.
    BindHandler(
        ui.cbDatabaseProfile, &QComboBox::currentIndexChanged, &TPluginTestForm::cbDatabaseProfileChange);
}

void TPluginTestForm::RestoreDatabaseProfile()
{
    const auto file
        = brevant::SettingsFileToRead(FProgramFolder, brevant::config().settingsDir, FUserConfigFolder);
    FDatabaseProfile = brevant::startUpProfile(
        brevant::config().databases, file ? brevant::LoadDatabaseProfile(*file) : "");
    // Showing the profile is not choosing it: nothing is written.
    const QSignalBlocker quiet(ui.cbDatabaseProfile);
    ui.cbDatabaseProfile->setCurrentIndex(static_cast<int>(FDatabaseProfile));
}

void TPluginTestForm::cbDatabaseProfileChange()
{
    const int index = ui.cbDatabaseProfile->currentIndex();
    if (index < 0 || index >= static_cast<int>(brevant::kDatabaseProfiles.size()))
        return;
    // In force at once, even when the file cannot be written (the error says so).
    FDatabaseProfile = brevant::kDatabaseProfiles[static_cast<std::size_t>(index)];
    brevant::SaveDatabaseProfile(ProxySettingsPath(), FDatabaseProfile);
}

brevant::SearchRequest TPluginTestForm::SearchRequestFor(int WebsiteId, const std::string& Title,
    const std::string& Abstract, const std::string& Body, int GoogleView) const
{
    return brevant::buildSearchRequest(WebsiteId, Title, Abstract, Body, GoogleView,
        brevant::SearchHosts::fromConfig(brevant::config()), FDatabaseProfile);
}

bool TPluginTestForm::RefuseUnsearchable(
    const std::string& Title, const std::string& Abstract, const std::string& Body)
{
    const std::string refusal = brevant::searchRefusal(FDatabaseProfile, Title, Abstract, Body);
    if (refusal.empty())
        return false;
    ShowMessagePanel(QString::fromStdString(refusal), mkInformation);
    return true;
}

void TPluginTestForm::CaptureCurrentPage(DatabaseSlot& s, const std::string& URL)
{
    std::uint64_t& events = FBrowserEvents[static_cast<std::size_t>(brevant::websiteId(s.website()))];
    const std::uint64_t eventsAtStart = events;
    QPointer<brevant::WebBrowser> browser = s.wb->browser();
    const std::string html = browser->documentHtml().toStdString();
    // Overtaken by a newer page or gone while the page was read: the newer
    // page is read by its own event.
    if (!browser || events != eventsAtStart)
        return;
    const brevant::PageIdentity page = brevant::ReadCurrentPage(s.website(), URL, html);
    s.FPatNo = page.number;
    s.FPatentTitle = page.title;
    // A document's page is the page to offer when a later view cannot be added.
    if (s.website() == brevant::Website::EspaceNet && !page.number.empty())
        FMasterPageURL = URL;
}
