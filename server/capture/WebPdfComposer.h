#pragma once

// Renders report PDFs with WebEngine's PDF printing: a cover, then each
// captured page with its number, title and address. compose() may be called
// from any thread; the rendering itself runs on the Qt main thread.

// Qt first: moc reads the standard library's <concepts> (which the records
// use) correctly only after Qt's own headers.
#include <QObject>

#include "server/service/ReportService.h"

#include <atomic>

namespace brevant::server {

class WebPdfComposer : public QObject, public PdfComposer
{
    Q_OBJECT
public:
    explicit WebPdfComposer(QObject* parent = nullptr);

    std::optional<std::string> compose(const ReportPdfInput& input, std::string& error) override;

    // Ends every wait for a rendering; called when the event loop has ended,
    // so that no request thread waits for work that will never run.
    void stop() { stopping_ = true; }

    // The HTML of a report (images referenced as page-N.png beside it).
    static QString reportHtml(const ReportPdfInput& input);

private:
    std::atomic<bool> stopping_ { false };
};

} // namespace brevant::server
