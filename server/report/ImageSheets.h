#pragma once

// The sheets the report service draws itself with Qt's PDF writer: the
// cover, and a page kept as a screenshot (its number, title and address,
// then the image over as many sheets as it needs). Each is a small PDF file
// of its own, joined into the report afterwards.

#include "server/service/ReportService.h"

#include <QImage>
#include <QString>

namespace brevant::server {

// The width of a sheet's printed area in pixels of the images drawn on it.
int sheetWidthPx();

// Writes the cover of the report to path; false when it cannot be written.
bool writeCover(const ReportPdfInput& in, const QString& path);

// Writes a screenshot capture of page to path, the image as printable()
// made it. The text of a completed page (its error field), when there is
// one, says why the page is an image.
bool writeImagePage(const ReportPage& page, const QImage& image, bool lossless, const QString& path);

} // namespace brevant::server
