#include "server/report/ReportPdfComposer.h"

#include "server/protocol/Messages.h"
#include "server/report/ImageSheets.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <array>
#include <memory>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <vector>

namespace brevant::server {

namespace {

bool isPdf(const std::string& capture)
{
    return capture.compare(0, 5, "%PDF-") == 0;
}

// One part of the report, read back by qpdf from its file. The parts stay
// open until the document is written: qpdf copies their streams then.
struct Part
{
    std::unique_ptr<QPDF> pdf;
    const ReportPage* page = nullptr; // nothing for the cover
};

std::unique_ptr<QPDF> openPart(const QString& path)
{
    auto pdf = std::make_unique<QPDF>();
    pdf->setSuppressWarnings(true);
    pdf->processFile(QFile::encodeName(path).constData());
    return pdf;
}

bool writeFile(const QString& path, const std::string& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && f.write(bytes.data(), static_cast<qint64>(bytes.size())) == static_cast<qint64>(bytes.size());
}

// The outline: one entry per captured page, leading to its first sheet.
void addOutline(QPDF& out, const std::vector<std::pair<QPDFObjectHandle, std::string>>& entries)
{
    if (entries.empty())
        return;
    QPDFObjectHandle outlines = out.makeIndirectObject(QPDFObjectHandle::newDictionary());
    outlines.replaceKey("/Type", QPDFObjectHandle::newName("/Outlines"));
    std::vector<QPDFObjectHandle> items;
    for (const auto& [sheet, title] : entries) {
        QPDFObjectHandle item = out.makeIndirectObject(QPDFObjectHandle::newDictionary());
        item.replaceKey("/Title", QPDFObjectHandle::newUnicodeString(title));
        item.replaceKey("/Parent", outlines);
        item.replaceKey("/Dest", QPDFObjectHandle::newArray({ sheet, QPDFObjectHandle::newName("/Fit") }));
        if (!items.empty()) {
            item.replaceKey("/Prev", items.back());
            items.back().replaceKey("/Next", item);
        }
        items.push_back(item);
    }
    outlines.replaceKey("/First", items.front());
    outlines.replaceKey("/Last", items.back());
    outlines.replaceKey("/Count", QPDFObjectHandle::newInteger(static_cast<long long>(items.size())));
    out.getRoot().replaceKey("/Outlines", outlines);
    // Open with the outline showing: it is the report's table of contents.
    out.getRoot().replaceKey("/PageMode", QPDFObjectHandle::newName("/UseOutlines"));
}

} // namespace

std::string outlineTitle(const ReportPage& page)
{
    std::string title = page.patentNo;
    if (!page.title.empty())
        title += (title.empty() ? "" : " ") + page.title;
    if (title.empty())
        title = "Page " + std::to_string(page.number);
    const std::string database = websiteName(page.websiteId);
    if (!database.empty())
        title += " - " + database;
    return title;
}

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

    const QString target = QString::fromStdString(path);
    // The parts are as private as the document: beside it, in the service's
    // own folder, gone when the document is made.
    QTemporaryDir parts(QFileInfo(target).absolutePath() + QStringLiteral("/composing-XXXXXX"));
    if (!parts.isValid()) {
        error = "the document could not be written";
        return false;
    }
    try {
        std::vector<Part> done;
        const QString coverPath = parts.filePath(QStringLiteral("cover.pdf"));
        if (!writeCover(in, coverPath)) {
            error = "the document could not be started";
            return false;
        }
        done.push_back({ openPart(coverPath), nullptr });

        for (const auto& p : in.pages) {
            if (p.status != 2)
                continue;
            const QString partPath = parts.filePath(QString::number(p.id) + QStringLiteral(".pdf"));
            bool written = false;
            {
                std::string capture = in.capture ? in.capture(p.id) : std::string();
                if (isPdf(capture)) {
                    written = writeFile(partPath, capture);
                } else {
                    QImage image;
                    image.loadFromData(
                        reinterpret_cast<const uchar*>(capture.data()), int(capture.size()), "PNG");
                    if (image.isNull())
                        continue;
                    bool lossless = true;
                    const qint64 encoded = static_cast<qint64>(capture.size());
                    capture.clear();
                    capture.shrink_to_fit();
                    image = printable(std::move(image), encoded, sheetWidthPx(), lossless);
                    written = writeImagePage(p, image, lossless, partPath);
                }
            }
            if (!written) {
                error = "the document could not be written";
                return false;
            }
            try {
                done.push_back({ openPart(partPath), &p });
            } catch (const std::exception&) {
                // A printed page that qpdf cannot read is left out rather
                // than the whole report refused; the cover still counts it.
                continue;
            }
        }

        QPDF out;
        out.emptyPDF();
        QPDFPageDocumentHelper pages(out);
        std::vector<std::pair<QPDFObjectHandle, std::string>> outline;
        for (auto& part : done) {
            bool first = true;
            for (auto& sheet : QPDFPageDocumentHelper(*part.pdf).getAllPages()) {
                pages.addPage(sheet, false);
                if (first && part.page)
                    outline.emplace_back(
                        pages.getAllPages().back().getObjectHandle(), outlineTitle(*part.page));
                first = false;
            }
        }
        addOutline(out, outline);
        QPDFObjectHandle info = out.makeIndirectObject(QPDFObjectHandle::newDictionary());
        info.replaceKey("/Title", QPDFObjectHandle::newUnicodeString(in.reportName));
        info.replaceKey("/Creator", QPDFObjectHandle::newUnicodeString("Brevant report service"));
        out.getTrailer().replaceKey("/Info", info);

        QPDFWriter writer(out, QFile::encodeName(target).constData());
        // Object streams would save a few kilobytes, but hide the sheets'
        // dictionaries from the simple readers that count them.
        writer.setObjectStreamMode(qpdf_o_disable);
        writer.setCompressStreams(true);
        writer.write();
    } catch (const std::exception& e) {
        error = std::string("the document could not be written: ") + e.what();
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
