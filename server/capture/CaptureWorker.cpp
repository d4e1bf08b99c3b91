#include "server/capture/CaptureWorker.h"

#include <QBuffer>
#include <QImage>
#include <QMetaObject>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <iostream>

namespace brevant::server {

namespace {
constexpr int kWidth = 1280;
constexpr int kMaxHeight = 6000;

// A page that nobody watches: script dialogs would wait for a click that
// never comes, and a captured page may only lead to other web pages.
class CapturePage : public QWebEnginePage
{
public:
    using QWebEnginePage::QWebEnginePage;

protected:
    void javaScriptAlert(const QUrl&, const QString&) override { }
    bool javaScriptConfirm(const QUrl&, const QString&) override { return false; }
    bool javaScriptPrompt(const QUrl&, const QString&, const QString&, QString*) override { return false; }
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override
    {
        return url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")
            || url.scheme() == QLatin1String("about") || url.scheme() == QLatin1String("data");
    }
};
} // namespace

CaptureWorker::CaptureWorker(Store& store, int timeoutMs, QObject* parent)
    : QObject(parent)
    , store_(store)
    , timeoutMs_(timeoutMs)
{
    poll_.setInterval(2000);
    connect(&poll_, &QTimer::timeout, this, &CaptureWorker::next);
    timeout_.setSingleShot(true);
    connect(&timeout_, &QTimer::timeout, this, [this] {
        finish(1, {}, QStringLiteral("The page did not load within %1 seconds.").arg(timeoutMs_ / 1000));
    });
}

CaptureWorker::~CaptureWorker() = default;

void CaptureWorker::start()
{
    view_ = std::make_unique<QWebEngineView>();
    view_->setPage(new CapturePage(view_.get()));
    view_->resize(kWidth, 1024);
    view_->show();
    connect(view_.get(), &QWebEngineView::loadFinished, this, &CaptureWorker::onLoadFinished);
    poll_.start();
    next();
}

void CaptureWorker::wake()
{
    QMetaObject::invokeMethod(this, &CaptureWorker::next, Qt::QueuedConnection);
}

void CaptureWorker::next()
{
    if (busy_ || !view_)
        return;
    std::optional<CaptureJob> job;
    try {
        job = store_.nextCapture();
    } catch (const std::exception& e) {
        std::cerr << "brevant-report-service: capture queue: " << e.what() << std::endl;
        return;
    }
    if (!job)
        return;
    busy_ = true;
    pageId_ = job->pageId;
    ++generation_;
    QUrl url(QString::fromStdString(job->url), QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != "http" && url.scheme() != "https")) {
        finish(1, {}, QStringLiteral("The page address is not a web address."));
        return;
    }
    // Start short, so that a short page gives a short capture.
    view_->resize(kWidth, 800);
    elapsed_.start();
    timeout_.start(timeoutMs_);
    view_->load(url);
}

void CaptureWorker::onLoadFinished(bool ok)
{
    if (!busy_ || !timeout_.isActive())
        return;
    if (!ok) {
        finish(1, {}, QStringLiteral("The page could not be loaded."));
        return;
    }
    int gen = generation_;
    // Let the page lay out and paint, then size the view to the document.
    QTimer::singleShot(300, this, [this, gen] {
        if (gen != generation_ || !busy_)
            return;
        view_->page()->runJavaScript(QStringLiteral("Math.max(document.documentElement.scrollHeight,"
                                                    " document.body ? document.body.scrollHeight : 0)"),
            [this, gen](const QVariant& v) {
                if (gen != generation_ || !busy_)
                    return;
                int h = std::clamp(v.toInt(), 600, kMaxHeight);
                view_->resize(kWidth, h);
                QTimer::singleShot(400, this, [this, gen] {
                    if (gen == generation_ && busy_)
                        grabPage();
                });
            });
    });
}

void CaptureWorker::grabPage()
{
    QImage image = view_->grab().toImage();
    if (image.isNull()) {
        finish(1, {}, QStringLiteral("The page could not be captured."));
        return;
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    finish(2, png, {});
}

void CaptureWorker::finish(int status, const QByteArray& png, const QString& error)
{
    if (!busy_)
        return;
    timeout_.stop();
    ++generation_;
    busy_ = false;
    try {
        store_.finishCapture(pageId_, status, png.toStdString(), error.toStdString(), elapsed_.elapsed());
    } catch (const std::exception& e) {
        std::cerr << "brevant-report-service: storing a capture: " << e.what() << std::endl;
    }
    // Stopping a load that timed out still reports its end; let that arrive
    // while idle, so that it is not taken for the next page's.
    view_->stop();
    QTimer::singleShot(250, this, &CaptureWorker::next);
}

} // namespace brevant::server
