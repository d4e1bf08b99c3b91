#include "host/XEmbedWindow.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QSocketNotifier>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace {

// The messages of the XEmbed protocol this side sends or answers.
constexpr std::uint32_t kEmbeddedNotify = 0;
constexpr std::uint32_t kWindowActivate = 1;
constexpr std::uint32_t kWindowDeactivate = 2;
constexpr std::uint32_t kRequestFocus = 3;
constexpr std::uint32_t kFocusIn = 4;
constexpr std::uint32_t kFocusOut = 5;
constexpr std::uint32_t kFocusCurrent = 0;
constexpr std::uint32_t kProtocolVersion = 0;

struct FreeReply
{
    void operator()(void* p) const { std::free(p); }
};
template <class T> using Reply = std::unique_ptr<T, FreeReply>;

std::uint32_t atom(xcb_connection_t* c, const char* name)
{
    Reply<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
    return r ? r->atom : 0;
}

} // namespace

XEmbedWindow::XEmbedWindow(const QString& title, int width, int height)
{
    connection_ = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection_)) {
        xcb_disconnect(connection_);
        connection_ = nullptr;
        throw std::runtime_error("Cannot open the X display");
    }
    xcb_connection_t* c = connection_;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    xembedAtom_ = atom(c, "_XEMBED");
    protocolsAtom_ = atom(c, "WM_PROTOCOLS");
    deleteAtom_ = atom(c, "WM_DELETE_WINDOW");
    size_ = QSize(width, height);

    topLevel_ = xcb_generate_id(c);
    const std::uint32_t topValues[] = { screen->white_pixel,
        XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_FOCUS_CHANGE | XCB_EVENT_MASK_KEY_PRESS
            | XCB_EVENT_MASK_KEY_RELEASE };
    xcb_create_window(c, XCB_COPY_FROM_PARENT, topLevel_, screen->root, 0, 0,
        static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height), 0,
        XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, topValues);
    const QByteArray name = title.toUtf8();
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, topLevel_, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
        static_cast<std::uint32_t>(name.size()), name.constData());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, topLevel_, atom(c, "_NET_WM_NAME"), atom(c, "UTF8_STRING"),
        8, static_cast<std::uint32_t>(name.size()), name.constData());
    xcb_change_property(
        c, XCB_PROP_MODE_REPLACE, topLevel_, protocolsAtom_, XCB_ATOM_ATOM, 32, 1, &deleteAtom_);

    // The socket: grey, so that a plug-in that draws nothing is plain to see.
    socket_ = xcb_generate_id(c);
    const std::uint32_t socketValues[] = { 0x808080, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY };
    xcb_create_window(c, XCB_COPY_FROM_PARENT, socket_, topLevel_, 0, 0, static_cast<std::uint16_t>(width),
        static_cast<std::uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
        XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, socketValues);
    xcb_map_window(c, socket_);
    xcb_flush(c);

    notifier_ = new QSocketNotifier(xcb_get_file_descriptor(c), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &XEmbedWindow::processEvents);
    // Replies read from the connection may bring events along that no read
    // of the socket will announce again.
    if (QAbstractEventDispatcher* d = QAbstractEventDispatcher::instance())
        connect(d, &QAbstractEventDispatcher::aboutToBlock, this, &XEmbedWindow::processEvents);
}

XEmbedWindow::~XEmbedWindow()
{
    if (connection_ == nullptr)
        return;
    delete notifier_;
    xcb_destroy_window(connection_, topLevel_);
    xcb_flush(connection_);
    xcb_disconnect(connection_);
}

void XEmbedWindow::show()
{
    xcb_map_window(connection_, topLevel_);
    sync();
}

void XEmbedWindow::resize(int width, int height)
{
    const std::uint32_t values[] = { static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height) };
    xcb_configure_window(connection_, topLevel_, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
    sync();
}

void XEmbedWindow::resizeSocket(int width, int height)
{
    if (socket_ == 0)
        return;
    const std::uint32_t values[] = { static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height) };
    xcb_configure_window(connection_, socket_, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
    size_ = QSize(width, height);
    sync();
}

void XEmbedWindow::destroySocket()
{
    if (socket_ == 0)
        return;
    xcb_destroy_window(connection_, socket_);
    socket_ = 0;
    client_ = 0;
    sync();
}

void XEmbedWindow::sync()
{
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    processEvents();
}

QImage XEmbedWindow::grab()
{
    Reply<xcb_get_geometry_reply_t> g(
        xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, topLevel_), nullptr));
    if (!g)
        return {};
    Reply<xcb_get_image_reply_t> image(xcb_get_image_reply(connection_,
        xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, topLevel_, 0, 0, g->width, g->height, ~0u),
        nullptr));
    // Depth 24 comes as 32 bits a pixel, blue in the lowest byte: the
    // layout of a virtual display and of common desktops alike.
    if (!image || image->depth != 24
        || xcb_get_image_data_length(image.get()) < static_cast<int>(g->width) * g->height * 4)
        return {};
    QImage picture(xcb_get_image_data(image.get()), g->width, g->height, g->width * 4, QImage::Format_RGB32);
    return picture.copy();
}

std::vector<XEmbedWindow::Child> XEmbedWindow::socketChildren()
{
    std::vector<Child> children;
    if (socket_ == 0)
        return children;
    Reply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(connection_, xcb_query_tree(connection_, socket_), nullptr));
    if (!tree)
        return children;
    const xcb_window_t* ids = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        Reply<xcb_get_geometry_reply_t> g(
            xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, ids[i]), nullptr));
        Reply<xcb_get_window_attributes_reply_t> a(xcb_get_window_attributes_reply(
            connection_, xcb_get_window_attributes(connection_, ids[i]), nullptr));
        if (g && a)
            children.push_back(
                { ids[i], QRect(g->x, g->y, g->width, g->height), a->map_state == XCB_MAP_STATE_VIEWABLE });
    }
    return children;
}

void XEmbedWindow::processEvents()
{
    if (connection_ == nullptr)
        return;
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
        handle(event);
        std::free(event);
    }
}

void XEmbedWindow::sendXEmbed(
    std::uint32_t message, std::uint32_t detail, std::uint32_t data1, std::uint32_t data2)
{
    if (client_ == 0)
        return;
    xcb_client_message_event_t e;
    std::memset(&e, 0, sizeof e);
    e.response_type = XCB_CLIENT_MESSAGE;
    e.format = 32;
    e.window = client_;
    e.type = xembedAtom_;
    e.data.data32[0] = XCB_CURRENT_TIME;
    e.data.data32[1] = message;
    e.data.data32[2] = detail;
    e.data.data32[3] = data1;
    e.data.data32[4] = data2;
    xcb_send_event(connection_, 0, client_, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&e));
    xcb_flush(connection_);
}

void XEmbedWindow::embedded(std::uint32_t client)
{
    client_ = client;
    sendXEmbed(kEmbeddedNotify, 0, socket_, kProtocolVersion);
    if (focused_) {
        sendXEmbed(kWindowActivate);
        sendXEmbed(kFocusIn, kFocusCurrent);
    }
}

void XEmbedWindow::handle(const void* anyEvent)
{
    const auto* event = static_cast<const xcb_generic_event_t*>(anyEvent);
    switch (event->response_type & 0x7F) {
    case XCB_CONFIGURE_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
        if (e->window != topLevel_ || e->event != topLevel_)
            return;
        if (socket_ != 0 && QSize(e->width, e->height) != size_) {
            // The socket fills the window, as a plug-in filling its page does.
            const std::uint32_t values[] = { e->width, e->height };
            xcb_configure_window(
                connection_, socket_, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
            xcb_flush(connection_);
            size_ = QSize(e->width, e->height);
            emit resized();
        }
        return;
    }
    case XCB_MAP_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_map_notify_event_t*>(event);
        if (e->window == topLevel_ && e->event == topLevel_) {
            mapped_ = true;
            // Without a window manager nobody else gives the window the keyboard.
            xcb_set_input_focus(connection_, XCB_INPUT_FOCUS_PARENT, topLevel_, XCB_CURRENT_TIME);
            xcb_flush(connection_);
        }
        return;
    }
    case XCB_REPARENT_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_reparent_notify_event_t*>(event);
        if (e->event != socket_)
            return;
        if (e->parent == socket_)
            embedded(e->window);
        else if (e->window == client_)
            client_ = 0;
        return;
    }
    case XCB_DESTROY_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_destroy_notify_event_t*>(event);
        if (e->window == client_)
            client_ = 0;
        return;
    }
    case XCB_FOCUS_IN:
    case XCB_FOCUS_OUT: {
        const auto* e = reinterpret_cast<const xcb_focus_in_event_t*>(event);
        if (e->event != topLevel_ || e->detail == XCB_NOTIFY_DETAIL_INFERIOR)
            return;
        focused_ = (event->response_type & 0x7F) == XCB_FOCUS_IN;
        sendXEmbed(focused_ ? kWindowActivate : kWindowDeactivate);
        sendXEmbed(focused_ ? kFocusIn : kFocusOut, kFocusCurrent);
        return;
    }
    case XCB_KEY_PRESS:
    case XCB_KEY_RELEASE: {
        // The keyboard belongs to the top-level window; keys go on to the embedded one.
        if (client_ == 0)
            return;
        xcb_key_press_event_t e;
        std::memcpy(&e, event, sizeof e);
        e.event = client_;
        e.child = XCB_NONE;
        xcb_send_event(connection_, 0, client_, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&e));
        xcb_flush(connection_);
        return;
    }
    case XCB_CLIENT_MESSAGE: {
        const auto* e = reinterpret_cast<const xcb_client_message_event_t*>(event);
        if (e->window == topLevel_ && e->type == protocolsAtom_ && e->data.data32[0] == deleteAtom_) {
            emit closeRequested();
        } else if (e->window == socket_ && e->type == xembedAtom_ && e->data.data32[1] == kRequestFocus) {
            xcb_set_input_focus(connection_, XCB_INPUT_FOCUS_PARENT, topLevel_, XCB_CURRENT_TIME);
            sendXEmbed(kFocusIn, kFocusCurrent);
        }
        return;
    }
    default:
        return;
    }
}
