#pragma once

// Makes a report's PDF: a cover sheet (report name, account, date, how many
// pages), then each captured page as the browser engine printed it - real
// text and the page's own images and links - joined into one document by
// qpdf, with an outline entry per captured page (patent number, title,
// database) and the report name as the document's title. A page kept as a
// screenshot (captured before pages were printed, or whose printing failed)
// is drawn on sheets of its own, as before, and joined the same way.
//
// Memory stays bounded however long the report and however many users
// print together: each part goes to a file beside the document as it is
// made, qpdf reads the parts back from their files while it writes the
// document, only one screenshot is decoded at a time, and only a few
// reports are made at once. Any thread.

#include "server/service/ReportService.h"

#include <QImage>

#include <condition_variable>
#include <mutex>

namespace brevant::server {

class ReportPdfComposer : public PdfComposer
{
public:
    explicit ReportPdfComposer(int atOnce = 2);

    bool compose(const ReportPdfInput& input, const std::string& path, std::string& error) override;

    // A capture as it is printed: opaque, colours rounded (lossless), or
    // scaled to widthPx when it is photographic (lossless false). encodedBytes
    // is the size of its stored PNG.
    static QImage printable(QImage image, qint64 encodedBytes, int widthPx, bool& lossless);

private:
    std::mutex mutex_;
    std::condition_variable free_;
    int slots_;
};

// What an outline entry of a captured page reads: its patent number and
// title, then its database.
std::string outlineTitle(const ReportPage& page);

} // namespace brevant::server
