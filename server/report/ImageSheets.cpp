#include "server/report/ImageSheets.h"

#include <QFile>
#include <QFont>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

namespace brevant::server {

namespace {

QString text(const std::string& s)
{
    return QString::fromStdString(s);
}

class Sheets
{
public:
    explicit Sheets(QPdfWriter& writer)
        : writer_(writer)
        , painter_(&writer)
    {
        area_ = writer_.pageLayout().paintRectPixels(writer_.resolution());
        area_.moveTo(0, 0);
    }

    QPainter& painter() { return painter_; }
    int width() const { return area_.width(); }
    int height() const { return area_.height(); }

    void newSheet()
    {
        writer_.newPage();
        y_ = 0;
    }

    // Writes a paragraph at the current height and moves below it, to a
    // new sheet when it does not fit.
    void paragraph(const QString& s, int pointSize, bool bold = false, Qt::Alignment align = Qt::AlignLeft)
    {
        QFont f(QStringLiteral("sans-serif"));
        f.setPointSize(pointSize);
        f.setBold(bold);
        painter_.setFont(f);
        const int flags = int(align) | Qt::TextWordWrap | Qt::TextWrapAnywhere;
        QRect used = painter_.boundingRect(QRect(0, 0, width(), height()), flags, s);
        if (y_ > 0 && y_ + used.height() > height())
            newSheet();
        QRect box(0, y_, width(), height() - y_);
        painter_.drawText(box, flags, s);
        y_ += used.height() + pointSize * writer_.resolution() / 144;
    }

    void skipTo(int y) { y_ = std::max(y_, y); }

    // Draws an image at full width, over as many sheets as its height needs.
    void image(const QImage& im, bool lossless)
    {
        painter_.setRenderHint(QPainter::LosslessImageRendering, lossless);
        double scale = double(width()) / im.width();
        int row = 0;
        while (row < im.height()) {
            if (height() - y_ < height() / 8)
                newSheet();
            int rows = std::min(im.height() - row, int((height() - y_) / scale));
            QImage slice = im.copy(0, row, im.width(), rows);
            QRect target(0, y_, width(), int(rows * scale));
            painter_.drawImage(target, slice);
            painter_.setPen(QColor(0xcc, 0xcc, 0xcc));
            painter_.drawRect(target.adjusted(0, 0, -1, -1));
            painter_.setPen(Qt::black);
            row += rows;
            y_ += target.height();
            if (row < im.height())
                newSheet();
        }
    }

private:
    QPdfWriter& writer_;
    QPainter painter_;
    QRect area_;
    int y_ = 0;
};

constexpr int kResolution = 150;

QPageLayout sheetLayout()
{
    return QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(12, 12, 12, 12));
}

// Runs draw on the sheets of a new document at path.
template <class Draw> bool writeSheets(const QString& path, const QString& title, Draw draw)
{
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    {
        QPdfWriter writer(&out);
        writer.setResolution(kResolution);
        writer.setTitle(title);
        writer.setCreator(QStringLiteral("Brevant report service"));
        writer.setPageLayout(sheetLayout());
        Sheets sheets(writer);
        if (!sheets.painter().isActive())
            return false;
        draw(sheets);
    }
    return out.error() == QFileDevice::NoError && out.size() > 0;
}

} // namespace

int sheetWidthPx()
{
    return sheetLayout().paintRectPixels(kResolution).width();
}

bool writeCover(const ReportPdfInput& in, const QString& path)
{
    return writeSheets(path, text(in.reportName), [&](Sheets& sheets) {
        int completed = 0, waiting = 0, failed = 0;
        for (const auto& p : in.pages)
            (p.status == 2 ? completed : p.status == 1 ? failed : waiting)++;
        sheets.skipTo(sheets.height() / 3);
        sheets.paragraph(text(in.reportName), 28, true, Qt::AlignHCenter);
        if (!in.accountName.empty())
            sheets.paragraph(text(in.accountName), 14, false, Qt::AlignHCenter);
        sheets.paragraph(text(in.date), 12, false, Qt::AlignHCenter);
        QString summary = completed == 1 ? QStringLiteral("1 captured page")
                                         : QStringLiteral("%1 captured pages").arg(completed);
        if (waiting)
            summary += QStringLiteral(", %1 still waiting for capture").arg(waiting);
        if (failed)
            summary += QStringLiteral(", %1 that could not be captured").arg(failed);
        sheets.paragraph(summary, 12, false, Qt::AlignHCenter);
        for (const auto& p : in.pages) {
            if (p.status == 2)
                continue;
            sheets.paragraph(
                QStringLiteral("%1  %2  %3")
                    .arg(p.number)
                    .arg(p.status == 1 ? QStringLiteral("Failed") : QStringLiteral("Pending"), text(p.url)),
                9);
        }
    });
}

bool writeImagePage(const ReportPage& p, const QImage& image, bool lossless, const QString& path)
{
    return writeSheets(path, text(p.title), [&](Sheets& sheets) {
        sheets.paragraph(QStringLiteral("Page %1: %2")
                             .arg(p.number)
                             .arg(p.title.empty() ? QStringLiteral("(untitled)") : text(p.title)),
            16, true);
        if (!p.patentNo.empty())
            sheets.paragraph("Patent number: " + text(p.patentNo), 9);
        sheets.paragraph("Address: " + text(p.url), 9);
        if (!p.error.empty())
            sheets.paragraph(text(p.error), 9);
        sheets.image(image, lossless);
    });
}

} // namespace brevant::server
