#pragma once

// The window of an X11 browser that embeds plug-ins through XEmbed: a
// top-level X window made over a connection of its own (not the toolkit's),
// holding a socket window that fills it; the socket is the window a plug-in
// is given. Like a browser's socket it tells the embedded window that it is
// embedded, passes on activation, focus and keys, and leaves the embedded
// window's size to the plug-in.

#include <QImage>
#include <QObject>
#include <QRect>
#include <QSize>
#include <QString>

#include <cstdint>
#include <vector>

class QSocketNotifier;
struct xcb_connection_t;

class XEmbedWindow : public QObject
{
    Q_OBJECT
public:
    // Throws std::runtime_error when no X display can be opened.
    XEmbedWindow(const QString& title, int width, int height);
    ~XEmbedWindow() override;

    void show();
    bool isShown() const { return mapped_; }
    // The window handed to the plug-in; 0 once destroyed.
    std::uint32_t socketWindow() const { return socket_; }
    std::uint32_t topLevelWindow() const { return topLevel_; }
    QSize socketSize() const { return size_; }
    // Resizes the top-level window; the socket follows it.
    void resize(int width, int height);
    // Resizes only the socket, as a browser laying out its page may.
    void resizeSocket(int width, int height);
    // Destroys the socket, and with it every window inside it.
    void destroySocket();

    // The top-level window's pixels as the X server shows them.
    QImage grab();

    struct Child
    {
        std::uint32_t id;
        QRect geometry;
        bool viewable;
    };
    // The windows inside the socket, as the X server has them.
    std::vector<Child> socketChildren();

    // A round trip to the server, then every event that came with it.
    void sync();
    xcb_connection_t* connection() const { return connection_; }

signals:
    // The socket has a new size.
    void resized();
    // The user asked to close the window.
    void closeRequested();

private:
    void processEvents();
    // event: an xcb_generic_event_t, whose type cannot be declared ahead.
    void handle(const void* anyEvent);
    void sendXEmbed(
        std::uint32_t message, std::uint32_t detail = 0, std::uint32_t data1 = 0, std::uint32_t data2 = 0);
    void embedded(std::uint32_t client);

    xcb_connection_t* connection_ = nullptr;
    QSocketNotifier* notifier_ = nullptr;
    std::uint32_t topLevel_ = 0;
    std::uint32_t socket_ = 0;
    std::uint32_t client_ = 0;
    std::uint32_t xembedAtom_ = 0;
    std::uint32_t protocolsAtom_ = 0;
    std::uint32_t deleteAtom_ = 0;
    QSize size_;
    bool mapped_ = false;
    bool focused_ = false;
};
