#pragma once

// Draws report PDFs page by page with Qt's PDF writer: a cover, then each
// captured page with its number, title and address, a tall capture split
// over as many sheets as it needs. The document goes to its file as it is
// drawn, only one capture is decoded at a time, and only a few reports are
// drawn at once, so memory stays bounded however long the report and
// however many users print together. Any thread.
//
// Captures are screenshots of web pages: mostly flat colour and text, which
// a lossless deflate stream keeps sharp and small once the colours are
// rounded to a few levels per channel; a JPEG of the same text is larger
// and blurred. A capture that is mostly photographs (its stored PNG large
// for its size) is better as JPEG, scaled to the width it is printed at.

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

} // namespace brevant::server
