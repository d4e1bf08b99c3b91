#include "server/report/ReportPdfComposer.h"

#include <QFile>
#include <QFont>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <array>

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

    // Writes a paragraph at the current height and moves below it.
    void paragraph(const QString& s, int pointSize, bool bold = false, Qt::Alignment align = Qt::AlignLeft)
    {
        QFont f(QStringLiteral("sans-serif"));
        f.setPointSize(pointSize);
        f.setBold(bold);
        painter_.setFont(f);
        QRect box(0, y_, width(), height() - y_);
        QRect used = painter_.boundingRect(box, int(align) | Qt::TextWordWrap | Qt::TextWrapAnywhere, s);
        painter_.drawText(box, int(align) | Qt::TextWordWrap | Qt::TextWrapAnywhere, s);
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

} // namespace

ReportPdfComposer::ReportPdfComposer(int atOnce)
    : slots_(std::max(1, atOnce))
{ }

bool ReportPdfComposer::compose(const ReportPdfInput& in, const std::string& path, std::string& error)
{
    {
        std::unique_lock lock(mutex_);
        free_.wait(lock, [this] { return slots_ > 0; });
        --slots_;
    }
    struct Release
    {
        ReportPdfComposer* c;
        ~Release()
        {
            {
                std::lock_guard lock(c->mutex_);
                ++c->slots_;
            }
            c->free_.notify_one();
        }
    } release { this };

    QFile out(QString::fromStdString(path));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        error = "the document could not be written";
        return false;
    }
    {
        QPdfWriter writer(&out);
        writer.setResolution(150);
        writer.setTitle(text(in.reportName));
        writer.setCreator(QStringLiteral("Brevant report service"));
        writer.setPageLayout(
            QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(12, 12, 12, 12)));
        Sheets sheets(writer);
        if (!sheets.painter().isActive()) {
            error = "the document could not be started";
            return false;
        }

        int completed = 0, waiting = 0, failed = 0;
        for (const auto& p : in.pages)
            (p.status == 2 ? completed : p.status == 1 ? failed : waiting)++;
        sheets.skipTo(sheets.height() / 3);
        sheets.paragraph(text(in.reportName), 28, true, Qt::AlignHCenter);
        sheets.paragraph(text(in.date), 12, false, Qt::AlignHCenter);
        QString summary = QStringLiteral("%1 captured page(s)").arg(completed);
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

        for (const auto& p : in.pages) {
            if (p.status != 2)
                continue;
            QImage image;
            bool lossless = true;
            {
                std::string png = in.capture ? in.capture(p.id) : std::string();
                image.loadFromData(reinterpret_cast<const uchar*>(png.data()), int(png.size()), "PNG");
                if (image.isNull())
                    continue;
                image
                    = printable(std::move(image), static_cast<qint64>(png.size()), sheets.width(), lossless);
            }
            sheets.newSheet();
            sheets.paragraph(QStringLiteral("Page %1: %2")
                                 .arg(p.number)
                                 .arg(p.title.empty() ? QStringLiteral("(untitled)") : text(p.title)),
                16, true);
            if (!p.patentNo.empty())
                sheets.paragraph("Patent number: " + text(p.patentNo), 9);
            sheets.paragraph("Address: " + text(p.url), 9);
            sheets.image(image, lossless);
        }
    }
    const bool written = out.error() == QFileDevice::NoError && out.size() > 0;
    out.close();
    if (!written || out.error() != QFileDevice::NoError) {
        error = "the document could not be written";
        return false;
    }
    return true;
}

QImage ReportPdfComposer::printable(QImage image, qint64 encodedBytes, int widthPx, bool& lossless)
{
    // Transparent parts print on white, and the writer needs no mask.
    if (image.hasAlphaChannel()) {
        QImage flat(image.size(), QImage::Format_RGB32);
        flat.fill(Qt::white);
        QPainter(&flat).drawImage(0, 0, image);
        image = std::move(flat);
    } else if (image.format() != QImage::Format_RGB32) {
        image = image.convertToFormat(QImage::Format_RGB32);
    }
    const double pixels = double(image.width()) * image.height();
    // Text and flat colour stay under about 3 bits a pixel in PNG;
    // photographs take 8 or more.
    lossless = pixels <= 0 || encodedBytes * 8.0 / pixels < 6.0;
    if (!lossless)
        return image.width() > widthPx ? image.scaledToWidth(widthPx, Qt::SmoothTransformation) : image;
    // Sixteen levels a channel: within 8 of 255 of the captured colour, and
    // long runs of equal pixels for the deflate stream.
    std::array<uchar, 256> level {};
    for (int v = 0; v < 256; ++v)
        level[v] = static_cast<uchar>((v + 8) / 17 * 17);
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            row[x] = qRgb(level[qRed(row[x])], level[qGreen(row[x])], level[qBlue(row[x])]);
    }
    return image;
}

} // namespace brevant::server
