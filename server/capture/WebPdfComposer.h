#pragma once

// Renders report PDFs with WebEngine's PDF printing: a cover, then each
// captured page with its number, title and address. compose() may be called
// from any thread; the rendering itself runs on the Qt main thread.

#include "service/ReportService.h"

#include <QObject>

namespace brevant::server {

class WebPdfComposer : public QObject, public PdfComposer
{
    Q_OBJECT
public:
    explicit WebPdfComposer(QObject* parent = nullptr);

    std::optional<std::string> compose(const ReportPdfInput& input, std::string& error) override;

    // The HTML of a report (images referenced as page-N.png beside it).
    static QString reportHtml(const ReportPdfInput& input);
};

} // namespace brevant::server
