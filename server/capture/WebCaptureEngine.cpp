#include "server/capture/WebCaptureEngine.h"

#include "server/net/AddressRules.h"

#include <QBuffer>
#include <QImage>
#include <QMetaObject>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>
#include <iostream>

namespace brevant::server {

namespace {
constexpr int kWidth = 1280;
constexpr int kMaxHeight = 6000;

bool isWebScheme(const QString& scheme)
{
    return scheme == QLatin1String("http") || scheme == QLatin1String("https")
        || scheme == QLatin1String("ws") || scheme == QLatin1String("wss");
}

// Whether a captured page may make a request for url.
bool mayRequest(const QUrl& url, bool allowPrivate)
{
    const QString scheme = url.scheme();
    if (scheme == QLatin1String("data") || scheme == QLatin1String("blob")
        || scheme == QLatin1String("about"))
        return true;
    if (!isWebScheme(scheme))
        return false;
    if (allowPrivate)
        return true;
    return !refusedHost(url.host(QUrl::FullyEncoded).toStdString());
}

class CaptureInterceptor : public QWebEngineUrlRequestInterceptor
{
public:
    explicit CaptureInterceptor(bool allowPrivate)
        : allowPrivate_(allowPrivate)
    { }

    void interceptRequest(QWebEngineUrlRequestInfo& info) override
    {
        if (!mayRequest(info.requestUrl(), allowPrivate_))
            info.block(true);
    }

private:
    bool allowPrivate_;
};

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

struct WebCaptureEngine::Slot
{
    std::unique_ptr<QWebEngineView> view;
    QTimer timeout;
    QElapsedTimer elapsed;
    Done done;
    int generation = 0;
    bool busy = false;
};

WebCaptureEngine::WebCaptureEngine(CaptureSettings settings, QObject* parent)
    : QObject(parent)
    , settings_(settings)
{ }

WebCaptureEngine::~WebCaptureEngine()
{
    // The views' pages belong to the profile; they go first.
    slots_.clear();
}

void WebCaptureEngine::start()
{
    interceptor_ = std::make_unique<CaptureInterceptor>(settings_.allowPrivate);
    // Nothing a captured page stores (cookies, cache) outlives the service
    // or reaches the pages of other accounts' captures on disk.
    profile_ = new QWebEngineProfile(this);
    profile_->setUrlRequestInterceptor(interceptor_.get());
    for (int i = 0; i < std::max(1, settings_.parallel); ++i) {
        auto slot = std::make_unique<Slot>();
        Slot* s = slot.get();
        s->view = std::make_unique<QWebEngineView>();
        s->view->setPage(new CapturePage(profile_, s->view.get()));
        s->view->resize(kWidth, 1024);
        s->view->show();
        connect(s->view.get(), &QWebEngineView::loadFinished, this,
            [this, s](bool ok) { onLoadFinished(*s, ok); });
        s->timeout.setSingleShot(true);
        connect(&s->timeout, &QTimer::timeout, this, [this, s] {
            finish(*s, 1, {},
                QStringLiteral("The page did not load within %1 seconds.").arg(settings_.timeoutMs / 1000));
        });
        slots_.push_back(std::move(slot));
    }
}

void WebCaptureEngine::capture(const CaptureJob& job, Done done)
{
    if (!profile_)
        start();
    for (auto& slot : slots_) {
        if (slot->busy)
            continue;
        slot->done = std::move(done);
        // Reported on the next turn of the event loop at the earliest.
        QMetaObject::invokeMethod(
            this, [this, s = slot.get(), job] { begin(*s, job); }, Qt::QueuedConnection);
        slot->busy = true;
        return;
    }
    QMetaObject::invokeMethod(
        this,
        [done = std::move(done)] {
            done(CaptureResult::failed("The capture engine is busy; the page is tried again later."));
        },
        Qt::QueuedConnection);
}

void WebCaptureEngine::begin(Slot& slot, const CaptureJob& job)
{
    ++slot.generation;
    slot.elapsed.invalidate();
    QUrl url(QString::fromStdString(job.url), QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != "http" && url.scheme() != "https")) {
        finish(slot, 1, {}, QStringLiteral("The page address is not a web address."));
        return;
    }
    if (!mayRequest(url, settings_.allowPrivate)) {
        finish(slot, 1, {}, QStringLiteral("The page address is not a public web address."));
        return;
    }
    // Start short, so that a short page gives a short capture.
    slot.view->resize(kWidth, 800);
    slot.elapsed.start();
    slot.timeout.start(settings_.timeoutMs);
    slot.view->load(url);
}

void WebCaptureEngine::onLoadFinished(Slot& slot, bool ok)
{
    if (!slot.busy || !slot.timeout.isActive())
        return;
    if (!ok) {
        finish(slot, 1, {}, QStringLiteral("The page could not be loaded."));
        return;
    }
    int gen = slot.generation;
    Slot* s = &slot;
    // Let the page lay out and paint, then size the view to the document.
    QTimer::singleShot(300, this, [this, s, gen] {
        if (gen != s->generation || !s->busy)
            return;
        s->view->page()->runJavaScript(QStringLiteral("Math.max(document.documentElement.scrollHeight,"
                                                      " document.body ? document.body.scrollHeight : 0)"),
            [this, s, gen](const QVariant& v) {
                if (gen != s->generation || !s->busy)
                    return;
                int h = std::clamp(v.toInt(), 600, kMaxHeight);
                s->view->resize(kWidth, h);
                QTimer::singleShot(400, this, [this, s, gen] {
                    if (gen == s->generation && s->busy)
                        grabPage(*s);
                });
            });
    });
}

void WebCaptureEngine::grabPage(Slot& slot)
{
    QImage image = slot.view->grab().toImage();
    if (image.isNull()) {
        finish(slot, 1, {}, QStringLiteral("The page could not be captured."));
        return;
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    if (png.size() > settings_.maxPngBytes) {
        finish(slot, 1, {}, QStringLiteral("The page is too large to be kept in a report."));
        return;
    }
    finish(slot, 2, png, {});
}

void WebCaptureEngine::finish(Slot& slot, int status, const QByteArray& png, const QString& error)
{
    if (!slot.busy)
        return;
    slot.timeout.stop();
    ++slot.generation;
    CaptureResult result;
    result.ok = status == 2;
    result.data = png.toStdString();
    result.error = error.toStdString();
    result.loadMs = slot.elapsed.isValid() ? slot.elapsed.elapsed() : 0;
    // Stopping a load that timed out still reports its end; let that arrive
    // while the slot is idle, so that it is not taken for the next page's.
    slot.view->stop();
    Slot* s = &slot;
    QTimer::singleShot(250, this, [s, result = std::move(result)]() mutable {
        s->busy = false;
        Done done = std::move(s->done);
        s->done = nullptr;
        if (done)
            done(std::move(result));
    });
}

} // namespace brevant::server
