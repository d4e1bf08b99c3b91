// The form's side of a search run: "Perform Search", the wait timers and the
// start of the result browsers once the report service has answered with
// search times.

#include "ui/KLEVForm.h"

#include "platform/browser/WebBrowser.h"
#include "platform/config/Config.h"
#include "reports/ListTable.h"
#include "search/QueryBuilders.h"
#include "search/SearchWait.h"
#include "service/KLEVRecords.h"
#include "service/KLEVXml.h"
#include "service/ResponseRewrite.h"
#include "ui/widgets/BrowserHost.h"
#include "ui/widgets/CaptionPanel.h"
#include "ui/widgets/CheckGroup.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>

using brevant::Website;

namespace {

QString secondsText(std::uint32_t seconds)
{
    return QString::number(seconds) + QStringLiteral(" Sec");
}

const QString kWaitingText = QStringLiteral("Waiting for data to be returned...");

} // namespace

void TPluginTestForm::BindSearchRunHandlers()
{
    BindHandler(ui.btnPerformSearch, &QPushButton::clicked, &TPluginTestForm::btnPerformSearchClick);
    BindHandler(ui.btnSelectAll, &QPushButton::clicked, &TPluginTestForm::btnSelectAllClick);
    BindHandler(ui.rdgrpGooglePatents, &RadioGroup::itemClicked, &TPluginTestForm::rdgrpGooglePatentsClick);
    for (DatabaseSlot& s : databaseSlots())
        BindHandler(s.tmr, &QTimer::timeout, s.handlers.tmrTimer);
}

void TPluginTestForm::btnPerformSearchClick()
{
    bool anyTicked = false;
    for (int i = 0; i < ui.ckgrpWebsites->count(); ++i)
        anyTicked = anyTicked || ui.ckgrpWebsites->isChecked(i);
    if (!anyTicked) {
        ShowMessagePanel(QStringLiteral("Please select a database to search."), mkInformation);
        return;
    }
    // A field holding only spaces is a value.
    if (ui.edtTitle->text().isEmpty() && ui.edtAbstract->text().isEmpty() && ui.edtBody->text().isEmpty()) {
        ShowMessagePanel(QStringLiteral("Please eneter a value to search for."), mkInformation);
        return;
    }
    // A query the chosen profile's sites cannot search goes nowhere, not even
    // to the report service.
    if (RefuseUnsearchable(ui.edtTitle->text().toStdString(), ui.edtAbstract->text().toStdString(),
            ui.edtBody->text().toStdString()))
        return;

    // The tool's own browser profile only, never other programs' data.
    slot(Website::Wipo).wb->browser()->clearCacheAndHistory();

    FKLEVRequest->searchlist.clear();
    for (Website website : brevant::websitesInCheckOrder()) {
        const brevant::Database& db = brevant::database(website);
        if (!ui.ckgrpWebsites->isChecked(db.checkIndex))
            continue;
        brevant::TSearchListItem item;
        item.websitename = std::string(db.name);
        item.websiteid = brevant::websiteId(website);
        item.title = ui.edtTitle->text().toStdString();
        item.abstract = ui.edtAbstract->text().toStdString();
        item.body = ui.edtBody->text().toStdString();
        item.getimages = 0;
        FKLEVRequest->searchlist.push_back(std::move(item));
        // A search always loads Google's list view; the switch is for stored searches.
        if (website == Website::GooglePatents)
            ui.rdgrpGooglePatents->hide();
    }
    FKLEVRequest->statuscd = 2;
    FKLEVRequestXML = brevant::FlattenSearchList(brevant::SaveXML(*FKLEVRequest));

    // On a search-times answer the exchange starts the waits and the browsers.
    // The results page comes up whatever the answer, even when reading it failed.
    try {
        SendActionRequest(FKLEVRequestXML);
    } catch (...) {
        ui.tlbrMain->setCurrentWidget(ui.tbPatentResults);
        throw;
    }
    ui.tlbrMain->setCurrentWidget(ui.tbPatentResults);
}

void TPluginTestForm::btnSelectAllClick()
{
    for (int i = 0; i < ui.ckgrpWebsites->count(); ++i)
        ui.ckgrpWebsites->setChecked(i, true);
}

void TPluginTestForm::rdgrpGooglePatentsClick()
{
    const int view = ui.rdgrpGooglePatents->itemIndex();
    if (view != 0 && view != 1)
        return;
    // The stored search shown, in the chosen view.
    const auto text = [this](std::string_view field) {
        return cdsMySearches->currentValue(field).toString().toStdString();
    };
    if (RefuseUnsearchable(text("Title"), text("Abstract"), text("Body")))
        return;
    const std::string url = SearchRequestFor(
        cdsMySearches->currentValue("WebsiteID").toInt(), text("Title"), text("Abstract"), text("Body"), view)
                                .url;
    if (!url.empty())
        slot(Website::GooglePatents)
            .wb->browser()
            ->navigate(QUrl::fromEncoded(QByteArray::fromStdString(url)));
}

std::uint32_t& TPluginTestForm::SearchWaitTarget(Website website)
{
    brevant::TKLEVResponse& r = *FKLEVResponse;
    // By website id, as the database table.
    brevant::TWebsiteWaitTime* records[brevant::kWebsiteCount]
        = { &r.USPTO, &r.EspaceNet, &r.Wipo, &r.GooglePatents, &r.USPTOApplications };
    return records[brevant::websiteId(website)]->averagetime;
}

void TPluginTestForm::StartSearchTimers()
{
    ResetSearchResults();
    // A database this answer leaves out must not reveal the previous
    // search's tab in the middle of this one.
    for (DatabaseSlot& s : databaseSlots()) {
        const int id = brevant::websiteId(s.website());
        const auto& items = FKLEVResponse->searchtimes;
        if (std::none_of(items.begin(), items.end(), [id](const auto& item) { return item.websiteid == id; }))
            s.tmr->stop();
    }
    int n = 0;
    for (const brevant::TSearchTimesItem& item : FKLEVResponse->searchtimes) {
        ++n; // ids outside the table still take their place in the stack
        const brevant::Database* db = brevant::databaseById(item.websiteid);
        if (!db)
            continue;
        DatabaseSlot& s = slot(db->website);
        const std::uint32_t target = brevant::WaitTarget(item.averagetime);
        SearchWaitTarget(db->website) = target;
        s.lblTime->setText(secondsText(target));
        s.prgInfo->setRange(0, brevant::WaitProgressMaximum(item.averagetime));
        s.prgInfo->setValue(0);
        // A timer still running from an earlier search keeps its rhythm.
        if (!s.tmr->isActive())
            s.tmr->start();
        s.pnl->show();
        s.pnl->raise();
        s.pnl->move(s.pnl->x(), brevant::WaitPanelTop(s.pnl->height(), n));
    }
}

void TPluginTestForm::NavigateSearchResults()
{
    const std::string title = ui.edtTitle->text().toStdString();
    const std::string abstract = ui.edtAbstract->text().toStdString();
    const std::string body = ui.edtBody->text().toStdString();
    for (const brevant::TSearchTimesItem& item : FKLEVResponse->searchtimes) {
        const brevant::Database* db = brevant::databaseById(item.websiteid);
        if (!db)
            continue;
        // Google's list view.
        NavigateResultBrowser(slot(db->website), SearchRequestFor(item.websiteid, title, abstract, body, 0));
    }
}

void TPluginTestForm::ResultTimerTick(DatabaseSlot& s)
{
    s.FCounter = static_cast<std::int32_t>(static_cast<std::uint32_t>(s.FCounter) + 1);
    const std::uint32_t target = SearchWaitTarget(s.website());
    switch (brevant::NextWaitStep(target, s.FCounter, FBusyFetchingData)) {
    case brevant::WaitStep::CountDown:
        s.prgInfo->setValue(s.FCounter);
        s.lblTime->setText(secondsText(brevant::SecondsLeft(target, s.FCounter)));
        s.lblInfo->setText(kWaitingText);
        return;
    case brevant::WaitStep::Queue:
        s.prgInfo->setRange(0, 0);
        s.lblInfo->setText(QStringLiteral("Request Queued... Waiting for current action to complete."));
        s.lblTime->clear();
        return;
    case brevant::WaitStep::Reveal:
        s.tmr->stop();
        FBusyFetchingData = true;
        s.lblInfo->setText(QStringLiteral("Requesting search data... Please wait"));
        ui.pgcResults->show();
        ui.pgcResults->setTabVisible(ui.pgcResults->indexOf(s.tb), true);
        ui.pgcResults->setCurrentWidget(s.tb);
        s.pnl->hide();
        FBusyFetchingData = false;
        return;
    }
}
