/*
 * Drives a plug-in library the way a GTK-based browser does, all on the GLib default main context
 * of the calling thread. The constructor opens an X connection, maps a top-level window, adds the
 * connection's descriptor as a GLib source and waits for keyboard focus. load() and newInstance()
 * bring the library and its instances up, while newPage() gives each page a socket window. From
 * then on handle() reacts to X events by taking focus, resizing sockets, re-sending NPP_SetWindow
 * to tracked instances, and sending XEmbed messages and forwarded keys to embedded windows. Tests
 * pump all of this through runUntil() or sync() and inspect the server through the query, grab and
 * XTEST helpers; the file also has the stderr capture and /proc memory readers.
 */
#include "GLibBrowser.h"

#include <glib-unix.h>
#include <glib.h>
#include <xcb/xtest.h>

#include <dirent.h>
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace {

// The XEmbed messages an embedder sends or answers.
constexpr std::uint32_t kEmbeddedNotify = 0;
constexpr std::uint32_t kWindowActivate = 1;
constexpr std::uint32_t kWindowDeactivate = 2;
constexpr std::uint32_t kRequestFocus = 3;
constexpr std::uint32_t kFocusIn = 4;
constexpr std::uint32_t kFocusOut = 5;
// A detail value sent with kFocusIn or kFocusOut, not a message number, so it does not clash with
// kEmbeddedNotify.
constexpr std::uint32_t kFocusCurrent = 0;
// NPNVToolkit and its answer for GTK 2 browsers.
constexpr int kToolkitVariable = 13;
constexpr int kToolkitGtk2 = 2;
// Background pixel of every socket window; grab() shows it wherever nothing embedded covers the
// socket.
constexpr std::uint32_t kSocketGrey = 0x808080;

// xcb allocates every reply with malloc and leaves freeing it to the caller; Reply frees it on
// every return path.
struct FreeReply
{
    void operator()(void* p) const { std::free(p); }
};
template <class T> using Reply = std::unique_ptr<T, FreeReply>;

// Creates the atom if it does not exist yet, because only_if_exists is 0; yields 0 when the round
// trip fails.
std::uint32_t internAtom(xcb_connection_t* c, const char* name)
{
    Reply<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
    return r ? r->atom : 0;
}

} // namespace

GLibBrowser::GLibBrowser(int width, int height, bool offerXEmbed)
    : width_(width)
    , height_(height)
    , offerXEmbed_(offerXEmbed)
{
    // A virtual display resets when its last client leaves, and refuses
    // connections for a moment while it does.
    for (int attempt = 0;; ++attempt) {
        // Up to 51 tries 100 ms apart, about five seconds, before giving up.
        c_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(c_) == 0)
            break;
        // A failed xcb_connect still returns a connection object, which has to be released before
        // the next try.
        xcb_disconnect(c_);
        if (attempt == 50)
            throw std::runtime_error("cannot open the X display");
        g_usleep(100 * 1000);
    }
    // The first screen of the server's setup; all windows here are made on it.
    screen_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    xembedAtom_ = internAtom(c_, "_XEMBED");

    topLevel_ = xcb_generate_id(c_);
    // Values follow the bit order of the mask: back pixel, then events. Focus changes tell the
    // browser when it holds the keyboard, key events are forwarded to the focused page, and
    // structure events bring MapNotify and ConfigureNotify.
    const std::uint32_t values[] = { screen_->white_pixel,
        XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_FOCUS_CHANGE | XCB_EVENT_MASK_KEY_PRESS
            | XCB_EVENT_MASK_KEY_RELEASE };
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, topLevel_, screen_->root, 0, 0,
        static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height), 0,
        XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
    const char title[] = "GLib browser";
    xcb_change_property(
        c_, XCB_PROP_MODE_REPLACE, topLevel_, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, sizeof title - 1, title);
    // The MapNotify this brings makes handle() take the focus; the FocusIn after it sets focused_,
    // which the constructor waits for below.
    xcb_map_window(c_, topLevel_);
    xcb_flush(c_);

    // As GDK does: the connection is one more source of the main loop.
    fdSource_ = g_unix_fd_add(
        xcb_get_file_descriptor(c_), G_IO_IN,
        [](gint, GIOCondition, gpointer self) -> gboolean {
            static_cast<GLibBrowser*>(self)->processEvents();
            return G_SOURCE_CONTINUE;
        },
        this);
    // The result is ignored: a browser that never got the focus is still usable, only with
    // focused_ false.
    runUntil([this] { return focused_; }, 2000);
}

GLibBrowser::~GLibBrowser()
{
    // The plug-in shuts down first, while the connection and the windows it may use still exist;
    // the source goes before the connection so its callback never sees a closed descriptor.
    unload();
    g_source_remove(fdSource_);
    xcb_destroy_window(c_, topLevel_);
    xcb_flush(c_);
    xcb_disconnect(c_);
}

std::string GLibBrowser::load(const std::string& path)
{
    // RTLD_NOW resolves every symbol now, so a library with unresolved symbols fails here with
    // dlerror's text rather than later mid-call.
    library_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library_ == nullptr)
        return std::string("dlopen: ") + dlerror();
    auto initialize = reinterpret_cast<NP_InitializeFunc>(dlsym(library_, "NP_Initialize"));
    if (initialize == nullptr)
        return "no NP_Initialize";
    // Both tables are zeroed so every entry not set below is null; the size fields tell the
    // plug-in how far each table reaches.
    std::memset(&funcs_, 0, sizeof funcs_);
    funcs_.size = sizeof funcs_;
    std::memset(&browser_, 0, sizeof browser_);
    browser_.size = sizeof browser_;
    browser_.version = 27;
    // getvalue is the only browser function offered; a plug-in calling any other entry finds null.
    browser_.getvalue = &GLibBrowser::getValue;
    // The library stays open on failure; unload() still calls NP_Shutdown and closes it.
    if (NPError e = initialize(&browser_, &funcs_); e != NPERR_NO_ERROR)
        return "NP_Initialize answered " + std::to_string(e);
    return {};
}

void GLibBrowser::unload()
{
    if (library_ == nullptr)
        return;
    // NP_Shutdown is optional: a library without it is just closed.
    if (auto shutdown = reinterpret_cast<NP_ShutdownFunc>(dlsym(library_, "NP_Shutdown")))
        shutdown();
    dlclose(library_);
    library_ = nullptr;
}

NPError NP_LOADDS GLibBrowser::getValue(NPP instance, NPNVariable variable, void* value)
{
    // newInstance() stores this in ndata, which is how the static callback finds its browser; a
    // call without an instance gets NPERR_INVALID_PARAM.
    auto* self = instance == nullptr ? nullptr : static_cast<GLibBrowser*>(instance->ndata);
    if (value == nullptr || self == nullptr)
        return NPERR_INVALID_PARAM;
    if (variable == NPNVSupportsXEmbedBool) {
        // With XEmbed not offered the answer is an error, not a false value.
        if (!self->offerXEmbed_)
            return NPERR_GENERIC_ERROR;
        *static_cast<NPBool*>(value) = 1;
        return NPERR_NO_ERROR;
    }
    if (static_cast<int>(variable) == kToolkitVariable) {
        *static_cast<int*>(value) = kToolkitGtk2;
        return NPERR_NO_ERROR;
    }
    return NPERR_GENERIC_ERROR;
}

PageWindow& GLibBrowser::newPage()
{
    // Pages are held by unique_ptr so the reference returned here stays valid while pages_ grows.
    auto page = std::make_unique<PageWindow>();
    page->socket = xcb_generate_id(c_);
    // SUBSTRUCTURE_NOTIFY on the socket makes ReparentNotify and DestroyNotify of windows inside
    // it arrive with the socket as their event window, which is how pageOfSocket() finds them.
    const std::uint32_t values[] = { kSocketGrey, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY };
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, page->socket, topLevel_, 0, 0,
        static_cast<std::uint16_t>(width_), static_cast<std::uint16_t>(height_), 0,
        XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
    xcb_map_window(c_, page->socket);
    // The round trip makes the socket exist on the server before its id can reach a plug-in.
    sync();
    pages_.push_back(std::move(page));
    return *pages_.back();
}

void GLibBrowser::destroyPage(PageWindow& page)
{
    // Tracked entries for the page go first, so a later resize never calls setWindow with the
    // freed page; the PageWindow itself is destroyed last, by the erase from pages_.
    std::erase_if(tracked_, [&](const auto& t) { return t.second == &page; });
    xcb_destroy_window(c_, page.socket);
    sync();
    std::erase_if(pages_, [&](const auto& p) { return p.get() == &page; });
}

NPError GLibBrowser::newInstance(NPP_t* npp)
{
    npp->pdata = nullptr;
    // Set before NPP_New because the plug-in may call getValue from inside it.
    npp->ndata = this;
    char nType[] = "type";
    char nWidth[] = "width";
    char nHeight[] = "height";
    char vType[] = "application/x-brevant-plugin";
    char vWidth[] = "100%";
    char vHeight[] = "100%";
    char* argn[] = { nType, nWidth, nHeight };
    char* argv[] = { vType, vWidth, vHeight };
    // The arguments are those of an embed filling its page at 100%; they sit in writable arrays
    // because the API takes char*.
    const NPError e = funcs_.newp(vType, npp, NP_EMBED, 3, argn, argv, nullptr);
    if (e != NPERR_NO_ERROR)
        return e;
    // What a browser asks before it hands an X window over.
    NPBool needsXEmbed = 0;
    // A plug-in that does not answer, or answers other than what the browser offers, fails here
    // even though NPP_New already succeeded, so the caller still holds a live instance to destroy.
    if (funcs_.getvalue == nullptr
        || funcs_.getvalue(npp, NPPVpluginNeedsXEmbed, &needsXEmbed) != NPERR_NO_ERROR)
        return NPERR_GENERIC_ERROR;
    return needsXEmbed == (offerXEmbed_ ? 1 : 0) ? NPERR_NO_ERROR : NPERR_GENERIC_ERROR;
}

NPError GLibBrowser::setWindow(NPP_t* npp, const PageWindow& page)
{
    return setWindow(npp, page.socket, width_, height_);
}

NPError GLibBrowser::setWindow(NPP_t* npp, std::uint32_t window, int width, int height)
{
    NPWindow w;
    // Zeroing leaves x, y and the clip's top and left at 0, so the clip covers the whole window.
    std::memset(&w, 0, sizeof w);
    // The X window id travels in the pointer-sized field.
    w.window = reinterpret_cast<void*>(static_cast<std::uintptr_t>(window));
    w.width = static_cast<std::uint32_t>(width);
    w.height = static_cast<std::uint32_t>(height);
    w.clipRect.right = static_cast<std::uint16_t>(width);
    w.clipRect.bottom = static_cast<std::uint16_t>(height);
    // The callback struct is a member so the pointer handed over outlives this call; only its type
    // is filled in.
    wsInfo_.type = NP_SETWINDOW;
    w.ws_info = &wsInfo_;
    w.type = NPWindowTypeWindow;
    return funcs_.setwindow(npp, &w);
}

NPError GLibBrowser::destroyInstance(NPP_t* npp)
{
    // Forgotten first, so no later resize sends NPP_SetWindow to the destroyed instance.
    forgetInstance(npp);
    return funcs_.destroy(npp, nullptr);
}

void GLibBrowser::trackInstance(NPP_t* npp, PageWindow* page)
{
    // No duplicate check: an instance tracked twice gets two NPP_SetWindow calls per resize.
    tracked_.emplace_back(npp, page);
}

void GLibBrowser::forgetInstance(NPP_t* npp)
{
    std::erase_if(tracked_, [&](const auto& t) { return t.first == npp; });
}

void GLibBrowser::resize(int width, int height)
{
    const std::uint32_t values[] = { static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height) };
    // Only the top-level is configured; the sockets and tracked instances follow in handle() when
    // sync() drains the ConfigureNotify.
    xcb_configure_window(c_, topLevel_, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
    sync();
}

void GLibBrowser::resizeSocket(const PageWindow& page, int width, int height)
{
    const std::uint32_t values[] = { static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height) };
    // The socket's ConfigureNotify is not for the top-level, so handle() sends no NPP_SetWindow
    // for this.
    xcb_configure_window(c_, page.socket, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
    sync();
}

bool GLibBrowser::runUntil(const std::function<bool()>& done, int ms)
{
    // State shared with the tick callback; it lives on this stack frame, so the tick source must
    // be removed before returning.
    struct Wait
    {
        GLibBrowser* browser;
        const std::function<bool()>* done;
        GMainLoop* loop;
        gint64 deadline;
        bool result;
    };
    // The deadline is in microseconds, widened to 64 bits first: 10000 ms becomes 10,000,000 µs
    // past now.
    Wait wait { this, &done, g_main_loop_new(nullptr, FALSE), g_get_monotonic_time() + gint64 { ms } * 1000,
        false };
    // Every 10 ms the tick drains X events, including ones xcb already read into its queue during
    // a reply wait, which the descriptor source never hears of, then checks done().
    const guint tick = g_timeout_add(
        10,
        [](gpointer p) -> gboolean {
            auto* w = static_cast<Wait*>(p);
            w->browser->processEvents();
            w->result = (*w->done)();
            if (w->result || g_get_monotonic_time() >= w->deadline)
                g_main_loop_quit(w->loop);
            return G_SOURCE_CONTINUE;
        },
        &wait);
    // A loop on the default context dispatches every source there, so the descriptor source and
    // the plug-in's timers run too. done() is only checked on ticks, so even an already true
    // condition returns after about 10 ms.
    g_main_loop_run(wait.loop);
    g_source_remove(tick);
    g_main_loop_unref(wait.loop);
    return wait.result;
}

void GLibBrowser::run(int ms)
{
    runUntil([] { return false; }, ms);
}

void GLibBrowser::sync()
{
    // Any reply makes a full round trip: once it arrives the server has carried out all earlier
    // requests and queued their events, which processEvents() then handles.
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    processEvents();
}

void GLibBrowser::processEvents()
{
    // Non-blocking: it stops as soon as xcb's queue and the socket hold nothing more.
    while (xcb_generic_event_t* event = xcb_poll_for_event(c_)) {
        handle(event);
        std::free(event);
    }
}

PageWindow* GLibBrowser::pageOfSocket(std::uint32_t socket)
{
    for (const auto& page : pages_) {
        if (page->socket == socket)
            return page.get();
    }
    return nullptr;
}

void GLibBrowser::sendXEmbed(std::uint32_t window, std::uint32_t message, std::uint32_t detail,
    std::uint32_t data1, std::uint32_t data2)
{
    // A page without an embedded window has client 0, so messages meant for it are dropped here.
    if (window == 0)
        return;
    xcb_client_message_event_t e;
    std::memset(&e, 0, sizeof e);
    e.response_type = XCB_CLIENT_MESSAGE;
    e.format = 32;
    e.window = window;
    e.type = xembedAtom_;
    // XEmbed's layout: time, message, detail, data1, data2.
    e.data.data32[0] = XCB_CURRENT_TIME;
    e.data.data32[1] = message;
    e.data.data32[2] = detail;
    e.data.data32[3] = data1;
    e.data.data32[4] = data2;
    // With no event mask and no propagation, the message goes to the client that made the window.
    xcb_send_event(c_, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&e));
    xcb_flush(c_);
}

void GLibBrowser::handle(const xcb_generic_event_t* event)
{
    // The top bit marks events sent through SendEvent; masking it treats those like real ones.
    // Type 0 is an error.
    switch (event->response_type & 0x7F) {
    case 0: {
        const auto* e = reinterpret_cast<const xcb_generic_error_t*>(event);
        // Errors are only recorded; click() reports them through xErrors_.
        xErrors_.push_back("X error " + std::to_string(e->error_code) + " of request "
            + std::to_string(e->major_code) + " on " + std::to_string(e->resource_id));
        return;
    }
    case XCB_MAP_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_map_notify_event_t*>(event);
        // No window manager gives the browser the keyboard: it takes it.
        if (e->window == topLevel_ && e->event == topLevel_) {
            xcb_set_input_focus(c_, XCB_INPUT_FOCUS_PARENT, topLevel_, XCB_CURRENT_TIME);
            xcb_flush(c_);
        }
        return;
    }
    case XCB_CONFIGURE_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
        // Only the top-level's own size change counts; a move or a repeated size leaves everything
        // as it is.
        if (e->window != topLevel_ || e->event != topLevel_ || (e->width == width_ && e->height == height_))
            return;
        width_ = e->width;
        height_ = e->height;
        // The page is laid out again: its plug-in windows fill it, and the
        // plug-ins hear of their new size.
        const std::uint32_t values[] = { e->width, e->height };
        // Every socket takes the new size, then each tracked instance hears it through
        // NPP_SetWindow with the new width_ and height_.
        for (const auto& page : pages_)
            xcb_configure_window(
                c_, page->socket, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
        xcb_flush(c_);
        for (const auto& [npp, page] : tracked_)
            setWindow(npp, *page);
        return;
    }
    case XCB_REPARENT_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_reparent_notify_event_t*>(event);
        PageWindow* page = pageOfSocket(e->event);
        if (page == nullptr)
            return;
        // Reparented into the socket means embedded; any other parent for the current client means
        // it left.
        if (e->parent == page->socket) {
            // The keyboard stays with the page until the plug-in asks for it.
            page->client = e->window;
            // XEMBED_EMBEDDED_NOTIFY carries the embedder's window in data1 and protocol version 0
            // in data2.
            sendXEmbed(page->client, kEmbeddedNotify, 0, page->socket, 0);
            if (focused_)
                sendXEmbed(page->client, kWindowActivate);
        } else if (e->window == page->client) {
            page->client = 0;
        }
        return;
    }
    case XCB_DESTROY_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_destroy_notify_event_t*>(event);
        if (PageWindow* page = pageOfSocket(e->event); page != nullptr && e->window == page->client)
            page->client = 0;
        return;
    }
    case XCB_FOCUS_IN:
    case XCB_FOCUS_OUT: {
        const auto* e = reinterpret_cast<const xcb_focus_in_event_t*>(event);
        // Focus moving between the top-level and its own children is reported with detail Inferior
        // and changes nothing.
        if (e->event != topLevel_ || e->detail == XCB_NOTIFY_DETAIL_INFERIOR)
            return;
        focused_ = (event->response_type & 0x7F) == XCB_FOCUS_IN;
        // Activation goes to every embedded window; the focus itself only to the page that asked
        // for it.
        for (const auto& page : pages_)
            sendXEmbed(page->client, focused_ ? kWindowActivate : kWindowDeactivate);
        if (PageWindow* page = pageOfSocket(focusedSocket_))
            sendXEmbed(page->client, focused_ ? kFocusIn : kFocusOut, kFocusCurrent);
        return;
    }
    case XCB_KEY_PRESS:
    case XCB_KEY_RELEASE: {
        // The keyboard is the top-level window's; the socket that has the
        // focus passes keys on to the window embedded in it.
        PageWindow* page = pageOfSocket(focusedSocket_);
        if (page == nullptr || page->client == 0)
            return;
        xcb_key_press_event_t e;
        // Press and release events share one layout, so the copy serves both; the server sets the
        // sent flag on delivery.
        std::memcpy(&e, event, sizeof e);
        e.event = page->client;
        e.child = XCB_NONE;
        xcb_send_event(c_, 0, page->client, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&e));
        xcb_flush(c_);
        return;
    }
    case XCB_CLIENT_MESSAGE: {
        const auto* e = reinterpret_cast<const xcb_client_message_event_t*>(event);
        PageWindow* page = pageOfSocket(e->window);
        // Only XEMBED_REQUEST_FOCUS from a known socket counts.
        if (page == nullptr || e->type != xembedAtom_ || e->data.data32[1] != kRequestFocus)
            return;
        ++focusRequests_;
        focusedSocket_ = page->socket;
        // The top-level keeps the X focus; the client gets only the XEmbed FOCUS_IN, and its keys
        // come from the forwarding above.
        xcb_set_input_focus(c_, XCB_INPUT_FOCUS_PARENT, topLevel_, XCB_CURRENT_TIME);
        sendXEmbed(page->client, kFocusIn, kFocusCurrent);
        return;
    }
    default:
        return;
    }
}

std::vector<GLibBrowser::Child> GLibBrowser::children(std::uint32_t window)
{
    std::vector<Child> result;
    // Geometry is relative to the given window; a child whose geometry or attributes cannot be
    // read, for example because it is gone, is left out.
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c_, xcb_query_tree(c_, window), nullptr));
    if (!tree)
        return result;
    const xcb_window_t* ids = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c_, xcb_get_geometry(c_, ids[i]), nullptr));
        Reply<xcb_get_window_attributes_reply_t> a(
            xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, ids[i]), nullptr));
        if (g && a)
            result.push_back(
                { ids[i], { g->x, g->y, g->width, g->height }, a->map_state == XCB_MAP_STATE_VIEWABLE });
    }
    return result;
}

std::vector<GLibBrowser::Child> GLibBrowser::strayTopLevels()
{
    std::vector<Child> all = children(screen_->root);
    // Unmapped windows and the browser's own top-level are dropped.
    std::erase_if(all, [this](const Child& w) { return w.id == topLevel_ || !w.viewable; });
    return all;
}

int GLibBrowser::rootWindowCount()
{
    // Unmapped windows count too.
    return static_cast<int>(children(screen_->root).size());
}

bool GLibBrowser::toRoot(std::uint32_t window, int x, int y, int* rootX, int* rootY)
{
    Reply<xcb_translate_coordinates_reply_t> r(xcb_translate_coordinates_reply(c_,
        xcb_translate_coordinates(
            c_, window, screen_->root, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)),
        nullptr));
    if (!r)
        return false;
    *rootX = r->dst_x;
    *rootY = r->dst_y;
    return true;
}

std::vector<std::uint32_t> GLibBrowser::grab()
{
    // A Z-pixmap image of the top-level with all planes, at the browser's current size.
    Reply<xcb_get_image_reply_t> image(xcb_get_image_reply(c_,
        xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, topLevel_, 0, 0, static_cast<std::uint16_t>(width_),
            static_cast<std::uint16_t>(height_), ~0u),
        nullptr));
    // Depth 24 comes as 32 bits a pixel on a virtual display.
    const std::size_t pixels = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
    // For 400×300 that needs 120,000 pixels and at least 480,000 bytes; anything less, or another
    // depth, gives an empty vector.
    if (!image || image->depth != 24
        || static_cast<std::size_t>(xcb_get_image_data_length(image.get())) < pixels * 4)
        return {};
    std::vector<std::uint32_t> rows(pixels);
    std::memcpy(rows.data(), xcb_get_image_data(image.get()), pixels * 4);
    // The top byte of each 32-bit pixel is padding and is cleared.
    for (std::uint32_t& p : rows)
        p &= 0xFFFFFF;
    return rows;
}

bool GLibBrowser::saveGrab(const std::string& path)
{
    const std::vector<std::uint32_t> rows = grab();
    if (rows.empty())
        return false;
    std::ofstream out(path, std::ios::binary);
    // The P6 header is the size and a maximum of 255, followed by three bytes a pixel taken from
    // bits 16–23, 8–15 and 0–7.
    out << "P6\n" << width_ << ' ' << height_ << "\n255\n";
    for (std::uint32_t p : rows) {
        const char rgb[] = { static_cast<char>((p >> 16) & 0xFF), static_cast<char>((p >> 8) & 0xFF),
            static_cast<char>(p & 0xFF) };
        out.write(rgb, 3);
    }
    return static_cast<bool>(out);
}

bool GLibBrowser::click(int rootX, int rootY)
{
    // The pointer moves to absolute root coordinates, then button 1 is pressed and released where
    // it is.
    xcb_test_fake_input(c_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, screen_->root,
        static_cast<std::int16_t>(rootX), static_cast<std::int16_t>(rootY), 0);
    xcb_test_fake_input(c_, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(c_, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    sync();
    // False if any X error was recorded so far, not only errors caused by this click.
    return xErrors_.empty();
}

bool GLibBrowser::typeKey(char character)
{
    const xcb_setup_t* setup = xcb_get_setup(c_);
    // With keycodes 8 to 255 that is 248 codes, each with keysyms_per_keycode symbols in the
    // reply.
    const int count = setup->max_keycode - setup->min_keycode + 1;
    Reply<xcb_get_keyboard_mapping_reply_t> map(xcb_get_keyboard_mapping_reply(
        c_, xcb_get_keyboard_mapping(c_, setup->min_keycode, static_cast<std::uint8_t>(count)), nullptr));
    if (!map)
        return false;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map.get());
    for (int k = 0; k < count; ++k) {
        // Latin-1 characters are their own key symbols.
        if (syms[k * map->keysyms_per_keycode] == static_cast<xcb_keysym_t>(character)) {
            const auto code = static_cast<std::uint8_t>(setup->min_keycode + k);
            xcb_test_fake_input(c_, XCB_KEY_PRESS, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
            xcb_test_fake_input(c_, XCB_KEY_RELEASE, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
            sync();
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------- StderrCapture

StderrCapture::StderrCapture()
{
    // Output already buffered goes to the old stderr before the descriptor is swapped.
    std::fflush(stderr);
    char name[] = "/tmp/glib-browser-stderr-XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0)
        throw std::runtime_error("cannot make a file for stderr");
    path_ = name;
    // Descriptor 2 now refers to the temporary file, so the file's own descriptor can be closed.
    saved_ = dup(2);
    dup2(fd, 2);
    close(fd);
}

StderrCapture::~StderrCapture()
{
    // The real stderr is restored before the captured lines are replayed into it.
    std::fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
    // What was said stays readable in the test's output, less the toolkit's
    // own X11 chatter.
    std::istringstream lines(text());
    for (std::string line; std::getline(lines, line);) {
        // Lines from the qt.qpa.xcb category are dropped unless they mention an error.
        if (line.rfind("qt.qpa.xcb", 0) != 0 || line.find("error") != std::string::npos)
            std::fprintf(stderr, "%s\n", line.c_str());
    }
    unlink(path_.c_str());
}

std::string StderrCapture::text() const
{
    // Flushed first so lines still buffered in stdio are in the file; each call reads the file
    // again from the start.
    std::fflush(stderr);
    std::ifstream in(path_);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// ------------------------------------------------------------------- PSS

namespace {

// The sum of the named fields of a process's memory rollup, in KiB.
long rollupKiB(int pid, std::initializer_list<const char*> fields)
{
    long total = 0;
    // A missing or unreadable file yields 0.
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
    for (std::string line; std::getline(in, line);) {
        for (const char* field : fields) {
            // Field names end in a colon, so "Pss:" does not also match "Pss_Anon:"; strtol skips
            // the spaces and stops at " kB".
            if (line.rfind(field, 0) == 0)
                total += std::strtol(line.c_str() + std::strlen(field), nullptr, 10);
        }
    }
    return total;
}

} // namespace

long privateKiB()
{
    return rollupKiB(getpid(), { "Private_Clean:", "Private_Dirty:" });
}

long processTreePssKiB()
{
    std::map<int, int> parents;
    if (DIR* proc = opendir("/proc")) {
        while (dirent* entry = readdir(proc)) {
            // Entries that are not numbers, such as "self", parse as 0 and are skipped.
            const int pid = std::atoi(entry->d_name);
            if (pid <= 0)
                continue;
            std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
            std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
            // The parent is the second field after the command's closing bracket.
            const std::size_t close = text.rfind(')');
            if (close == std::string::npos)
                continue;
            std::istringstream rest(text.substr(close + 1));
            std::string state;
            int ppid = 0;
            rest >> state >> ppid;
            parents[pid] = ppid;
        }
        closedir(proc);
    }
    long total = 0;
    const int self = getpid();
    for (const auto& [pid, ppid] : parents) {
        // Each process's ancestry is walked up to pid 1 or an unknown parent; the walk starts at
        // the process itself, so this process counts too.
        for (int p = pid; p > 1; p = parents.count(p) ? parents[p] : 0) {
            if (p == self) {
                total += rollupKiB(pid, { "Pss:" });
                break;
            }
        }
    }
    return total;
}
