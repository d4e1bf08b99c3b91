#include "plugin/XEmbedSite.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <stdexcept>

namespace {

struct FreeReply
{
    void operator()(void* p) const { std::free(p); }
};
template <class T> using Reply = std::unique_ptr<T, FreeReply>;

xcb_connection_t* toolkitConnection()
{
    auto* x11 = qGuiApp == nullptr ? nullptr : qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 == nullptr ? nullptr : x11->connection();
}

xcb_connection_t* requireConnection()
{
    xcb_connection_t* c = toolkitConnection();
    if (c == nullptr)
        throw std::runtime_error("The browser gave an X11 window, but the plug-in does not run on X11");
    return c;
}

// Null when the window does not exist; the error is taken here, so that it
// never reaches the toolkit's event queue.
Reply<xcb_get_geometry_reply_t> geometry(xcb_connection_t* c, std::uint32_t window)
{
    xcb_generic_error_t* error = nullptr;
    Reply<xcb_get_geometry_reply_t> reply(xcb_get_geometry_reply(c, xcb_get_geometry(c, window), &error));
    std::free(error);
    return reply;
}

// Waits until the server has carried out every request sent so far. The
// browser talks to the server over its own connection: what this side did
// must be done before control goes back to it.
void sync(xcb_connection_t* c)
{
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

// The events this connection selected on a browser's window before the
// first site there, and how many sites share it: two instances on one window
// must not take the second one's size changes away when the first leaves.
struct WindowSelection
{
    int sites = 0;
    std::uint32_t previousMask = 0;
};
std::map<std::uint32_t, WindowSelection>& selections()
{
    static std::map<std::uint32_t, WindowSelection> s;
    return s;
}

std::uint32_t nativeId(const QWidget* form)
{
    const QWindow* w = form == nullptr ? nullptr : form->windowHandle();
    return w == nullptr ? 0 : static_cast<std::uint32_t>(w->winId());
}

} // namespace

void TXEmbedSite::CheckWindow(std::uint32_t window)
{
    xcb_connection_t* c = requireConnection();
    if (window == 0 || !geometry(c, window))
        throw std::runtime_error("The browser's X11 window does not exist");
}

TXEmbedSite::TXEmbedSite(QWidget* form, std::uint32_t window, std::function<void()> sizeChanged)
    : FForm(form)
    , FWindow(window)
    , FSizeChanged(std::move(sizeChanged))
{
    xcb_connection_t* c = requireConnection();
    Reply<xcb_get_geometry_reply_t> g = window == 0 ? nullptr : geometry(c, window);
    if (!g)
        throw std::runtime_error("The browser's X11 window does not exist");
    FRoot = g->root;

    // Size changes and the end of the browser's window reach this connection
    // too; the browser's own selection of events is its own and stays.
    WindowSelection& selection = selections()[window];
    if (selection.sites++ == 0) {
        xcb_generic_error_t* error = nullptr;
        Reply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), &error));
        std::free(error);
        selection.previousMask = attributes ? attributes->your_event_mask : 0;
        const std::uint32_t mask = selection.previousMask | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(c, window, XCB_CW_EVENT_MASK, &mask);
    }

    const char name[] = "_XEMBED";
    Reply<xcb_intern_atom_reply_t> xembed(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr));
    FXEmbedAtom = xembed ? xembed->atom : 0;

    FForeign = QWindow::fromWinId(window);
    QCoreApplication::instance()->installNativeEventFilter(this);
    form->installEventFilter(this);
    placeInWindow();
    sync(c);
}

TXEmbedSite::~TXEmbedSite()
{
    if (QCoreApplication::instance() != nullptr)
        QCoreApplication::instance()->removeNativeEventFilter(this);
    if (FForm)
        FForm->removeEventFilter(this);
    leave();
}

void TXEmbedSite::placeInWindow()
{
    if (!FForm || FForeign == nullptr)
        return;
    FForm->winId();
    if (QWindow* own = FForm->windowHandle(); own != nullptr && own->parent() != FForeign)
        own->setParent(FForeign);
}

void TXEmbedSite::leave()
{
    xcb_connection_t* c = toolkitConnection();
    const auto selection = selections().find(FWindow);
    const bool lastSite = selection == selections().end() || --selection->second.sites <= 0;
    const std::uint32_t previousMask = selection == selections().end() ? 0 : selection->second.previousMask;
    if (lastSite && selection != selections().end())
        selections().erase(selection);
    if (!FGone && FForeign != nullptr && c != nullptr) {
        // Out of the browser's window before it goes, so that its end takes
        // no window of this side with it.
        if (FForm) {
            FForm->hide();
            if (QWindow* own = FForm->windowHandle())
                own->setParent(nullptr);
        }
        if (lastSite)
            xcb_change_window_attributes(c, FWindow, XCB_CW_EVENT_MASK, &previousMask);
        sync(c);
    }
    // Without an application object the toolkit's windows are gone already.
    if (QCoreApplication::instance() != nullptr)
        delete FForeign;
    FForeign = nullptr;
}

QSize TXEmbedSite::ClientSize() const
{
    xcb_connection_t* c = toolkitConnection();
    if (FGone || c == nullptr)
        return {};
    auto g = geometry(c, FWindow);
    return g ? QSize(g->width, g->height) : QSize();
}

void TXEmbedSite::windowDestroyed(std::uint32_t formWindow)
{
    if (FGone)
        return;
    FGone = true;
    xcb_connection_t* c = toolkitConnection();
    if (c != nullptr && formWindow != 0) {
        // The server destroyed the form's window with the browser's, but the
        // toolkit still holds its id and will unmap, move and destroy it. A
        // hidden stand-in under the same id (the id is this connection's own)
        // takes those requests, so none of them fails.
        const std::uint32_t overrideRedirect = 1;
        xcb_create_window(c, XCB_COPY_FROM_PARENT, formWindow, FRoot, 0, 0, 1, 1, 0,
            XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT, &overrideRedirect);
    }
    if (FForm) {
        FForm->hide();
        if (QWindow* own = FForm->windowHandle())
            own->setParent(nullptr);
    }
    if (c != nullptr)
        xcb_flush(c);
}

bool TXEmbedSite::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t" || FGone)
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    switch (event->response_type & 0x7F) {
    case XCB_CONFIGURE_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
        if (e->window == FWindow && e->event == FWindow && FSizeChanged)
            FSizeChanged();
        return false;
    }
    case XCB_DESTROY_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_destroy_notify_event_t*>(event);
        const std::uint32_t own = nativeId(FForm);
        if (own != 0 && e->window == own) {
            // Children go first: the form's window is gone and the browser's follows.
            windowDestroyed(own);
            return true;
        }
        if (e->window == FWindow)
            windowDestroyed(0);
        return false;
    }
    case XCB_CLIENT_MESSAGE: {
        // The browser's messages (embedded, focus) make the toolkit map and
        // focus its window. One sent just before the browser destroyed its
        // window arrives ahead of the news of that end: it is dropped once the
        // window is found gone, as that end is on its way.
        const auto* e = reinterpret_cast<const xcb_client_message_event_t*>(event);
        xcb_connection_t* c = toolkitConnection();
        if (c == nullptr || e->type != FXEmbedAtom || e->window != nativeId(FForm))
            return false;
        return !geometry(c, FWindow);
    }
    default:
        return false;
    }
}

bool TXEmbedSite::eventFilter(QObject* watched, QEvent* event)
{
    // The toolkit makes the form a new native window when its way of drawing
    // changes (an embedded web view needs one for OpenGL); the new one starts
    // as a top-level window and is put back.
    if (watched == FForm && event->type() == QEvent::WinIdChange && !FGone)
        placeInWindow();
    return QObject::eventFilter(watched, event);
}
