#include "server/capture/WebPdfComposer.h"

#include <QDir>
#include <QFile>
#include <QMetaObject>
#include <QPageLayout>
#include <QPageSize>
#include <QPointer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <chrono>
#include <future>
#include <memory>

namespace brevant::server {

namespace {

QString esc(const std::string& s)
{
    return QString::fromStdString(s).toHtmlEscaped();
}

struct Result
{
    std::optional<std::string> pdf;
    std::string error;
};

// One rendering on the main thread; deletes itself when done.
class Job : public QObject
{
public:
    Job(const ReportPdfInput& input, std::shared_ptr<std::promise<Result>> promise)
        : input_(input)
        , promise_(std::move(promise))
    { }

    void run()
    {
        if (!dir_.isValid())
            return done({ std::nullopt, "no temporary folder" });
        for (const auto& p : input_.pages) {
            if (p.status != 2 || p.capture.empty())
                continue;
            QFile f(dir_.filePath(QStringLiteral("page-%1.png").arg(p.number)));
            if (!f.open(QIODevice::WriteOnly) || f.write(p.capture.data(), qint64(p.capture.size())) < 0)
                return done({ std::nullopt, "cannot write a page image" });
        }
        QFile html(dir_.filePath(QStringLiteral("report.html")));
        if (!html.open(QIODevice::WriteOnly))
            return done({ std::nullopt, "cannot write the report page" });
        html.write(WebPdfComposer::reportHtml(input_).toUtf8());
        html.close();

        page_ = new QWebEnginePage(this);
        connect(page_, &QWebEnginePage::loadFinished, this, [this](bool ok) {
            if (!ok)
                return done({ std::nullopt, "the report page did not load" });
            QPageLayout layout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(12, 12, 12, 12));
            page_->printToPdf(
                [this](const QByteArray& bytes) {
                    if (bytes.isEmpty())
                        done({ std::nullopt, "printing gave no document" });
                    else
                        done({ bytes.toStdString(), {} });
                },
                layout);
        });
        watchdog_.setSingleShot(true);
        connect(&watchdog_, &QTimer::timeout, this, [this] {
            done({ std::nullopt, "rendering took too long" });
        });
        watchdog_.start(120000);
        page_->load(QUrl::fromLocalFile(html.fileName()));
    }

private:
    void done(Result r)
    {
        if (finished_)
            return;
        finished_ = true;
        promise_->set_value(std::move(r));
        deleteLater();
    }

    ReportPdfInput input_;
    std::shared_ptr<std::promise<Result>> promise_;
    QTemporaryDir dir_;
    QWebEnginePage* page_ = nullptr;
    QTimer watchdog_;
    bool finished_ = false;
};

} // namespace

WebPdfComposer::WebPdfComposer(QObject* parent)
    : QObject(parent)
{ }

QString WebPdfComposer::reportHtml(const ReportPdfInput& in)
{
    int completed = 0, waiting = 0, failed = 0;
    for (const auto& p : in.pages)
        (p.status == 2 ? completed : p.status == 1 ? failed : waiting)++;
    QString h;
    h += "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + esc(in.reportName)
        + "</title><style>"
          "body{font-family:sans-serif;color:#222}"
          ".cover{text-align:center;padding-top:35%}"
          ".cover h1{font-size:32pt;margin-bottom:8pt}"
          ".page{page-break-before:always}"
          ".page h2{font-size:16pt;margin:0 0 4pt 0}"
          ".meta{font-size:9pt;color:#555;word-break:break-all;margin:2pt 0}"
          "img{width:100%;border:1px solid #ccc}"
          "table{margin:16pt auto;font-size:10pt;border-collapse:collapse}"
          "td{padding:2pt 8pt;border-bottom:1px solid #ddd;text-align:left}"
          "</style></head><body>";
    h += "<div class=\"cover\"><h1>" + esc(in.reportName) + "</h1><p>" + esc(in.date) + "</p>";
    h += QStringLiteral("<p>%1 captured page(s)").arg(completed);
    if (waiting)
        h += QStringLiteral(", %1 still waiting for capture").arg(waiting);
    if (failed)
        h += QStringLiteral(", %1 that could not be captured").arg(failed);
    h += "</p>";
    if (waiting || failed) {
        h += "<table>";
        for (const auto& p : in.pages) {
            if (p.status == 2)
                continue;
            h += QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td></tr>")
                     .arg(p.number)
                     .arg(p.status == 1 ? "Failed" : "Pending", esc(p.url));
        }
        h += "</table>";
    }
    h += "</div>";
    for (const auto& p : in.pages) {
        if (p.status != 2 || p.capture.empty())
            continue;
        h += QStringLiteral("<div class=\"page\"><h2>Page %1: %2</h2>")
                 .arg(p.number)
                 .arg(p.title.empty() ? QStringLiteral("(untitled)") : esc(p.title));
        if (!p.patentNo.empty())
            h += "<p class=\"meta\">Patent number: " + esc(p.patentNo) + "</p>";
        h += "<p class=\"meta\">Address: " + esc(p.url) + "</p>";
        h += QStringLiteral("<img src=\"page-%1.png\"></div>").arg(p.number);
    }
    h += "</body></html>";
    return h;
}

std::optional<std::string> WebPdfComposer::compose(const ReportPdfInput& input, std::string& error)
{
    if (QThread::currentThread() == thread()) {
        error = "reports cannot be rendered from the rendering thread";
        return std::nullopt;
    }
    auto promise = std::make_shared<std::promise<Result>>();
    auto future = promise->get_future();
    bool posted = QMetaObject::invokeMethod(
        this,
        [this, input, promise] {
            auto* job = new Job(input, promise);
            job->setParent(this);
            job->run();
        },
        Qt::QueuedConnection);
    if (!posted) {
        error = "the renderer is not running";
        return std::nullopt;
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(150);
    while (future.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
        if (stopping_ || std::chrono::steady_clock::now() > deadline) {
            error = stopping_ ? "the service is shutting down" : "rendering took too long";
            return std::nullopt;
        }
    }
    auto r = future.get();
    error = r.error;
    return r.pdf;
}

} // namespace brevant::server
