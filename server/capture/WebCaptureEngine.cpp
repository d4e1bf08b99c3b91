#include "server/capture/WebCaptureEngine.h"

#include "server/net/AddressRules.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QMetaObject>
#include <QPageLayout>
#include <QPageSize>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>
#include <csignal>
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

std::string endedText(QWebEnginePage::RenderProcessTerminationStatus status, int exitCode)
{
    switch (status) {
    case QWebEnginePage::KilledTerminationStatus:
        return "The page's process was killed while the page was captured.";
    case QWebEnginePage::CrashedTerminationStatus:
        return "The page's process crashed while the page was captured.";
    case QWebEnginePage::AbnormalTerminationStatus:
        return "The page's process ended abnormally (exit code " + std::to_string(exitCode)
            + ") while the page was captured.";
    case QWebEnginePage::NormalTerminationStatus:
        break;
    }
    return "The page's process ended while the page was captured.";
}
} // namespace

// One capture: a profile, a view and its page, made for this job and thrown
// away after it.
class PageCapture : public QObject
{
public:
    PageCapture(WebCaptureEngine& engine, CaptureJob job, CaptureEngine::Done done)
        : engine_(engine)
        , job_(std::move(job))
        , done_(std::move(done))
    {
        // A profile without a storage name keeps everything in memory.
        profile_ = new QWebEngineProfile(this);
        profile_->setUrlRequestInterceptor(engine_.interceptor_.get());
        profile_->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
        profile_->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
        view_ = std::make_unique<QWebEngineView>();
        page_ = new CapturePage(profile_, view_.get());
        view_->setPage(page_);
        view_->setAttribute(Qt::WA_DontShowOnScreen);
        // Start short, so that a short page gives a short capture.
        view_->resize(kWidth, 800);
        view_->show();
        connect(page_, &QWebEnginePage::loadFinished, this, &PageCapture::loaded);
        connect(page_, &QWebEnginePage::renderProcessTerminated, this,
            [this](QWebEnginePage::RenderProcessTerminationStatus status, int exitCode) {
                CaptureResult r = CaptureResult::failed(endedText(status, exitCode), elapsed());
                r.pageProcessEnded = true;
                finish(std::move(r), false);
            });
        // The engine announces a new process late or not at all; the page
        // knows its process once the load has begun.
        connect(page_, &QWebEnginePage::renderProcessPidChanged, this, &PageCapture::processKnown);
        connect(page_, &QWebEnginePage::loadStarted, this, &PageCapture::processKnown);
        connect(page_, &QWebEnginePage::loadProgress, this, &PageCapture::processKnown);
        timeout_.setSingleShot(true);
        connect(&timeout_, &QTimer::timeout, this, [this] {
            finish(CaptureResult::failed("The page did not load within "
                           + std::to_string(engine_.settings_.timeoutMs / 1000) + " seconds.",
                       elapsed()),
                true);
        });
    }

    ~PageCapture() override
    {
        // The page goes before its profile: the engine complains (and may
        // crash) when a profile is released under a live page.
        view_.reset();
        delete profile_;
        engine_.captures_.erase(this);
    }

    void start()
    {
        QUrl url(QString::fromStdString(job_.url), QUrl::StrictMode);
        if (!url.isValid() || (url.scheme() != "http" && url.scheme() != "https")) {
            finish(CaptureResult::failed("The page address is not a web address."), false);
            return;
        }
        if (!mayRequest(url, engine_.settings_.allowPrivate)) {
            finish(CaptureResult::failed("The page address is not a public web address."), false);
            return;
        }
        elapsed_.start();
        timeout_.start(engine_.settings_.timeoutMs);
        page_->load(url);
    }

private:
    void processKnown()
    {
        const qint64 pid = page_->renderProcessPid();
        if (pid > 0 && pid != pid_ && !finished_) {
            pid_ = pid;
            emit engine_.pageProcessStarted(job_.pageId, pid);
        }
    }

    int64_t elapsed() const { return elapsed_.isValid() ? elapsed_.elapsed() : 0; }

    void loaded(bool ok)
    {
        if (finished_)
            return;
        if (!ok) {
            finish(CaptureResult::failed("The page could not be loaded.", elapsed()), true);
            return;
        }
        QPointer<PageCapture> self(this);
        // Let the page lay out and paint, then size the view to the document.
        QTimer::singleShot(300, this, [this] {
            if (finished_)
                return;
            page_->runJavaScript(QStringLiteral("Math.max(document.documentElement.scrollHeight,"
                                                " document.body ? document.body.scrollHeight : 0)"),
                [self = QPointer<PageCapture>(this)](const QVariant& v) {
                    if (!self || self->finished_)
                        return;
                    self->view_->resize(kWidth, std::clamp(v.toInt(), 600, kMaxHeight));
                    QTimer::singleShot(400, self, [self] {
                        if (self && !self->finished_)
                            self->print();
                    });
                });
        });
    }

    // The page as the engine prints it: text, images and links as they are.
    void print()
    {
        QPointer<PageCapture> self(this);
        page_->printToPdf(
            [self](const QByteArray& pdf) {
                if (!self || self->finished_)
                    return;
                if (!pdf.isEmpty() && pdf.size() <= self->engine_.settings_.maxPdfBytes) {
                    self->finish(self->captured("pdf", pdf, {}), false);
                    return;
                }
                const std::string note = pdf.isEmpty()
                    ? "Kept as an image: the page could not be printed as text."
                    : "Kept as an image: the page's printed text is too large for a report.";
                // Printing also fails when the page's process has just died;
                // let that news arrive first, or the screenshot would be of
                // a dead page.
                QTimer::singleShot(200, self, [self, note] {
                    if (self && !self->finished_)
                        self->grab(note);
                });
            },
            QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(10, 10, 10, 10)));
    }

    // A screenshot of the page, when it could not be printed; note says why.
    void grab(const std::string& note)
    {
        QImage image = view_->grab().toImage();
        if (image.isNull()) {
            finish(CaptureResult::failed("The page could not be captured.", elapsed()), true);
            return;
        }
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        if (png.size() > engine_.settings_.maxPngBytes) {
            finish(CaptureResult::failed("The page is too large to be kept in a report.", elapsed()), true);
            return;
        }
        finish(captured("png", png, note), false);
    }

    CaptureResult captured(const char* format, const QByteArray& bytes, const std::string& note) const
    {
        CaptureResult r;
        r.ok = true;
        r.format = format;
        r.data = bytes.toStdString();
        r.note = note;
        r.loadMs = elapsed();
        return r;
    }

    // killPage: the page's process may still be busy (a script that never
    // yields, a load that never ends); end it rather than wait for the
    // engine to get round to it.
    void finish(CaptureResult result, bool killPage)
    {
        if (finished_)
            return;
        finished_ = true;
        timeout_.stop();
        if (killPage) {
            const qint64 pid = page_->renderProcessPid();
            if (pid > 0)
                ::kill(static_cast<pid_t>(pid), SIGKILL);
        }
        CaptureEngine::Done done = std::move(done_);
        done_ = nullptr;
        // Destroyed on the next turn of the event loop: this may run inside
        // one of the page's own signals.
        deleteLater();
        if (done)
            done(std::move(result));
    }

    WebCaptureEngine& engine_;
    CaptureJob job_;
    CaptureEngine::Done done_;
    QWebEngineProfile* profile_ = nullptr;
    std::unique_ptr<QWebEngineView> view_;
    QWebEnginePage* page_ = nullptr;
    QTimer timeout_;
    QElapsedTimer elapsed_;
    qint64 pid_ = 0;
    bool finished_ = false;
};

WebCaptureEngine::WebCaptureEngine(CaptureSettings settings, QObject* parent)
    : QObject(parent)
    , settings_(settings)
    , interceptor_(std::make_unique<CaptureInterceptor>(settings.allowPrivate))
{
    // Each capture's view is a window of its own, closed when the capture
    // ends: the last one closing must not end the program.
    QGuiApplication::setQuitOnLastWindowClosed(false);
}

WebCaptureEngine::~WebCaptureEngine()
{
    // Their profiles use the interceptor; they go first, and tell nobody.
    while (!captures_.empty())
        delete *captures_.begin();
}

void WebCaptureEngine::capture(const CaptureJob& job, Done done)
{
    auto* c = new PageCapture(*this, job, std::move(done));
    captures_.insert(c);
    QPointer<PageCapture> started(c);
    // Reported on the next turn of the event loop at the earliest.
    QMetaObject::invokeMethod(
        this,
        [started] {
            if (started)
                started->start();
        },
        Qt::QueuedConnection);
}

} // namespace brevant::server
