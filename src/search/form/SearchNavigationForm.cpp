// The form's side of showing a search in the result browsers: taking the
// results pager back to its idle state, and sending a database's browser to a
// built search request. Both the search run and the re-run of a stored search
// use them.

#include "ui/KLEVForm.h"

#include "platform/browser/WebBrowser.h"
#include "search/QueryBuilders.h"
#include "ui/widgets/BrowserHost.h"
#include "ui/widgets/CaptionPanel.h"

#include <QProgressBar>
#include <QString>

void TPluginTestForm::ResetSearchResults()
{
    for (int i = 0; i < ui.pgcResults->count(); ++i)
        ui.pgcResults->setTabVisible(i, false);
    ui.pgcResults->hide();
    for (DatabaseSlot& s : databaseSlots()) {
        s.pnl->hide();
        s.FCounter = 0;
        // Out of the marquee of a queued wait, back to a countdown bar.
        if (s.prgInfo->maximum() == 0)
            s.prgInfo->setRange(0, 100);
    }
    FBusyFetchingData = false;
}

void TPluginTestForm::NavigateResultBrowser(DatabaseSlot& s, const brevant::SearchRequest& request)
{
    const QUrl url(QString::fromStdString(request.url));
    if (request.method != "POST") {
        s.wb->browser()->navigate(url);
        return;
    }
    // The header text is "Name: value" lines, each ended by CR LF.
    brevant::WebBrowser::Headers headers;
    for (const QByteArray& line : QByteArray::fromStdString(request.headers).split('\n')) {
        const QByteArray trimmed = line.trimmed();
        const qsizetype colon = trimmed.indexOf(':');
        if (colon > 0)
            headers.append({ trimmed.left(colon).trimmed(), trimmed.mid(colon + 1).trimmed() });
    }
    // The body is sent one byte per character.
    s.wb->browser()->navigate(url, QByteArray::fromStdString(request.postBody), headers);
}
