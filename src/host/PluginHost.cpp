#include "host/PluginHost.h"

#include "host/XEmbedWindow.h"
#include "plugin/PluginInfo.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

#include <dlfcn.h>

#include <cstdio>
#include <cstring>

namespace {

const char kMimeType[] = BREVANT_MIME_TYPE;

} // namespace

PluginHost::PluginHost(QWidget* area, bool reportTiming)
    : area_(area)
    , reportTiming_(reportTiming)
{
    window_ = brevant::window::CreateWidgetWindow(area_, nullptr, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS);
    area_->installEventFilter(this);
}

PluginHost::PluginHost(XEmbedWindow* window, bool reportTiming)
    : xembed_(window)
    , reportTiming_(reportTiming)
{
    connect(xembed_, &XEmbedWindow::resized, this, &PluginHost::setWindow);
}

PluginHost::~PluginHost()
{
    stop();
}

bool PluginHost::fail(const QString& text)
{
    error_ = text;
    stop();
    return false;
}

bool PluginHost::start(const QString& libraryPath)
{
    library_ = dlopen(libraryPath.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
    if (library_ == nullptr)
        return fail(QStringLiteral("Cannot load the plug-in library %1: %2")
                        .arg(libraryPath, QString::fromLocal8Bit(dlerror())));

    if (!exchangeTables(libraryPath))
        return false;
    initialized_ = true;

    if (funcs_.newp == nullptr || funcs_.destroy == nullptr || funcs_.setwindow == nullptr)
        return fail(QStringLiteral("The plug-in gave an incomplete function table"));

    // The attributes of an <embed> filling the page.
    char nType[] = "type";
    char nWidth[] = "width";
    char nHeight[] = "height";
    char vType[] = BREVANT_MIME_TYPE;
    char vWidth[] = "100%";
    char vHeight[] = "100%";
    char* argn[] = { nType, nWidth, nHeight };
    char* argv[] = { vType, vWidth, vHeight };
    NPError e = funcs_.newp(const_cast<char*>(kMimeType), &instance_, NP_EMBED, 3, argn, argv, nullptr);
    if (e != NPERR_NO_ERROR)
        return fail(QStringLiteral("The plug-in could not create an instance for %1 (NPAPI error %2)")
                        .arg(QString::fromLatin1(kMimeType))
                        .arg(e));
    haveInstance_ = true;
    if (xembed_ != nullptr) {
        NPBool needsXEmbed = 0;
        if (funcs_.getvalue == nullptr
            || funcs_.getvalue(&instance_, NPPVpluginNeedsXEmbed, &needsXEmbed) != NPERR_NO_ERROR
            || needsXEmbed == 0)
            return fail(QStringLiteral("The plug-in does not embed into an X11 window (XEmbed)"));
    }
    if (xembed_ != nullptr ? xembed_->isShown() : area_->isVisible())
        setWindow();
    return true;
}

bool PluginHost::exchangeTables(const QString& libraryPath)
{
    auto getEntryPoints = reinterpret_cast<NP_GetEntryPointsFunc>(dlsym(library_, "NP_GetEntryPoints"));
    auto initialize = reinterpret_cast<NP_InitializeFunc>(dlsym(library_, "NP_Initialize"));
    if (initialize == nullptr || dlsym(library_, "NP_Shutdown") == nullptr
        || (xembed_ == nullptr && getEntryPoints == nullptr))
        return fail(
            QStringLiteral("%1 is not an NPAPI plug-in: its entry points are missing").arg(libraryPath));

    std::memset(&funcs_, 0, sizeof funcs_);
    funcs_.size = sizeof funcs_;
    std::memset(&browser_, 0, sizeof browser_);
    browser_.size = sizeof browser_;
    browser_.version = (0 << 8) | 27;
    if (xembed_ != nullptr) {
        // A Linux browser: both tables in one call, and asked whether it embeds through XEmbed.
        browser_.getvalue = &PluginHost::browserGetValue;
        instance_.ndata = this;
        if (NPError e = initialize(&browser_, &funcs_); e != NPERR_NO_ERROR)
            return fail(QStringLiteral("The plug-in failed to initialise (NPAPI error %1)").arg(e));
        return true;
    }
    if (NPError e = getEntryPoints(&funcs_); e != NPERR_NO_ERROR)
        return fail(QStringLiteral("The plug-in refused its entry points (NPAPI error %1)").arg(e));
    if (NPError e = initialize(&browser_, nullptr); e != NPERR_NO_ERROR)
        return fail(QStringLiteral("The plug-in failed to initialise (NPAPI error %1)").arg(e));
    return true;
}

NPError NP_LOADDS PluginHost::browserGetValue(NPP, NPNVariable variable, void* value)
{
    if (value == nullptr)
        return NPERR_INVALID_PARAM;
    if (variable == NPNVSupportsXEmbedBool) {
        *static_cast<NPBool*>(value) = 1;
        return NPERR_NO_ERROR;
    }
    return NPERR_GENERIC_ERROR;
}

void PluginHost::destroyInstance()
{
    if (haveInstance_) {
        funcs_.destroy(&instance_, nullptr);
        haveInstance_ = false;
    }
}

void PluginHost::stop()
{
    destroyInstance();
    if (library_ != nullptr) {
        if (initialized_) {
            if (auto shutdown = reinterpret_cast<NP_ShutdownFunc>(dlsym(library_, "NP_Shutdown")))
                shutdown();
            initialized_ = false;
        }
        dlclose(library_);
        library_ = nullptr;
    }
    windowGiven_ = false;
}

QWidget* PluginHost::hostedForm() const
{
    if (xembed_ != nullptr) {
        // In an X11 window the form is a window of its own, inside the socket.
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->inherits("TPluginForm") && w->isVisible())
                return w;
        }
        return nullptr;
    }
    for (QObject* child : area_->children()) {
        if (child->inherits("TPluginForm"))
            return static_cast<QWidget*>(child);
    }
    return nullptr;
}

void PluginHost::setWindow()
{
    if (!haveInstance_)
        return;
    NPWindow w;
    std::memset(&w, 0, sizeof w);
    QSize size;
    if (xembed_ != nullptr) {
        if (xembed_->socketWindow() == 0)
            return;
        w.window = reinterpret_cast<void*>(static_cast<std::uintptr_t>(xembed_->socketWindow()));
        wsInfo_.type = NP_SETWINDOW;
        w.ws_info = &wsInfo_;
        size = xembed_->socketSize();
    } else {
        w.window = window_;
        size = area_->size();
    }
    w.width = static_cast<std::uint32_t>(size.width());
    w.height = static_cast<std::uint32_t>(size.height());
    w.clipRect.right = static_cast<std::uint16_t>(size.width());
    w.clipRect.bottom = static_cast<std::uint16_t>(size.height());
    w.type = NPWindowTypeWindow;

    const bool first = !windowGiven_;
    if (first)
        sinceSetWindow_.start();
    const NPError e = funcs_.setwindow(&instance_, &w);
    if (e != NPERR_NO_ERROR)
        std::fprintf(stderr, "brevant: the plug-in did not accept its window (NPAPI error %d)\n", e);
    if (!first)
        return;
    windowGiven_ = true;
    if (reportTiming_)
        std::fprintf(stderr, "brevant: NPP_SetWindow returned after %lld ms\n",
            static_cast<long long>(sinceSetWindow_.elapsed()));
    if (QWidget* form = hostedForm()) {
        form->installEventFilter(this);
        emit formShown();
    }
}

bool PluginHost::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == area_) {
        if (event->type() == QEvent::Show || (event->type() == QEvent::Resize && area_->isVisible()))
            setWindow();
    } else if (event->type() == QEvent::Paint && reportTiming_ && sinceSetWindow_.isValid()) {
        std::fprintf(stderr, "brevant: form shown %lld ms after NPP_SetWindow\n",
            static_cast<long long>(sinceSetWindow_.elapsed()));
        sinceSetWindow_.invalidate();
        watched->removeEventFilter(this);
    }
    return QObject::eventFilter(watched, event);
}
