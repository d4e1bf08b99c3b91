#pragma once

// Draws report PDFs page by page with Qt's PDF writer: a cover, then each
// captured page with its number, title and address, a tall capture split
// over as many sheets as it needs. Only one capture is decoded at a time,
// and only a few reports are drawn at once, so memory stays bounded however
// long the report and however many users print together. Any thread.

#include "server/service/ReportService.h"

#include <condition_variable>
#include <mutex>

namespace brevant::server {

class ReportPdfComposer : public PdfComposer
{
public:
    explicit ReportPdfComposer(int atOnce = 2);

    std::optional<std::string> compose(const ReportPdfInput& input, std::string& error) override;

private:
    std::mutex mutex_;
    std::condition_variable free_;
    int slots_;
};

} // namespace brevant::server
