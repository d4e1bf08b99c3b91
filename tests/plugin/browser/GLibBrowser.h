#pragma once

// A program shaped like a GTK-based Linux NPAPI browser, for driving the
// built plug-in the way such a browser does: no toolkit application object
// exists when the library is loaded, the browser's own windows live on its
// own X connection, XEmbed is offered through NPN_GetValue and everything
// runs on the GLib main loop of the browser's main thread. Like GtkSocket it
// tells an embedded window that it is embedded, gives it the keyboard when it
// asks (a click into it), from then on passes keys typed into the browser's
// window on to it, and leaves the embedded window's size to the plug-in.
//
// It uses nothing of the tool's code: the NPAPI declarations only.

#include "plugin/npapi.h"

#include <xcb/xcb.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct XRect
{
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const XRect&) const = default;
};

// One page's plug-in window: a GtkSocket-like X window inside the browser's
// top-level window, filling it.
struct PageWindow
{
    std::uint32_t socket = 0;
    std::uint32_t client = 0; // the window embedded in it, once there is one
};

class GLibBrowser
{
public:
    // offerXEmbed: whether NPN_GetValue says the browser embeds through XEmbed.
    GLibBrowser(int width, int height, bool offerXEmbed = true);
    ~GLibBrowser();
    GLibBrowser(const GLibBrowser&) = delete;
    GLibBrowser& operator=(const GLibBrowser&) = delete;

    // dlopen, then NP_Initialize with both tables as Linux browsers call it.
    // Returns an empty text or what failed.
    std::string load(const std::string& path);
    // NP_Shutdown and dlclose.
    void unload();
    bool loaded() const { return library_ != nullptr; }
    const NPPluginFuncs& funcs() const { return funcs_; }

    // A new socket window filling the top-level window, mapped.
    PageWindow& newPage();
    void destroyPage(PageWindow& page);

    NPError newInstance(NPP_t* npp);
    // NPP_SetWindow with the page's socket at the top-level window's size.
    NPError setWindow(NPP_t* npp, const PageWindow& page);
    // NPP_SetWindow with any X window id (for windows that do not exist).
    NPError setWindow(NPP_t* npp, std::uint32_t window, int width, int height);
    NPError destroyInstance(NPP_t* npp);

    // Resizes the top-level window; the pages' sockets follow it, and every
    // instance that was given a window gets NPP_SetWindow again.
    void resize(int width, int height);
    // Resizes only a page's socket, as a browser laying out its page may,
    // without telling the plug-in.
    void resizeSocket(const PageWindow& page, int width, int height);
    int width() const { return width_; }
    int height() const { return height_; }
    // Tells the plug-in about new sizes from here on.
    void trackInstance(NPP_t* npp, PageWindow* page);
    void forgetInstance(NPP_t* npp);

    // Runs the GLib main loop of the default context (the one GTK browsers
    // run) until done() holds or ms have passed; the result is done().
    bool runUntil(const std::function<bool()>& done, int ms = 10000);
    // Runs the loop for ms.
    void run(int ms);

    // The windows inside a page's socket as the X server has them.
    struct Child
    {
        std::uint32_t id;
        XRect geometry;
        bool viewable;
    };
    std::vector<Child> children(std::uint32_t window);
    // Viewable windows directly under the root other than this browser's own.
    std::vector<Child> strayTopLevels();
    // How many windows the root window holds, mapped or not.
    int rootWindowCount();
    // Where a window's point is on the screen.
    bool toRoot(std::uint32_t window, int x, int y, int* rootX, int* rootY);

    // What the X server shows in the top-level window, 32-bit xRGB rows.
    std::vector<std::uint32_t> grab();
    // Writes grab() as a binary PPM picture.
    bool saveGrab(const std::string& path);

    // The user's hand, through the XTEST extension: a click at a point of
    // the screen, and a key typed (the key that gives the character on the
    // server's keyboard map).
    bool click(int rootX, int rootY);
    bool typeKey(char character);

    // Keyboard requests the embedded window sent (XEMBED_REQUEST_FOCUS).
    int focusRequests() const { return focusRequests_; }
    // X errors this browser's own requests met.
    const std::vector<std::string>& xErrors() const { return xErrors_; }

    xcb_connection_t* connection() const { return c_; }
    std::uint32_t topLevel() const { return topLevel_; }

private:
    static NPError NP_LOADDS getValue(NPP instance, NPNVariable variable, void* value);
    void processEvents();
    void handle(const xcb_generic_event_t* event);
    void sendXEmbed(std::uint32_t window, std::uint32_t message, std::uint32_t detail = 0,
        std::uint32_t data1 = 0, std::uint32_t data2 = 0);
    void sync();
    PageWindow* pageOfSocket(std::uint32_t socket);

    xcb_connection_t* c_ = nullptr;
    xcb_screen_t* screen_ = nullptr;
    std::uint32_t topLevel_ = 0;
    std::uint32_t xembedAtom_ = 0;
    unsigned int fdSource_ = 0;
    int width_;
    int height_;
    bool offerXEmbed_;
    bool focused_ = false;
    // The page whose plug-in has the keyboard, after it asked for it.
    std::uint32_t focusedSocket_ = 0;
    int focusRequests_ = 0;
    std::vector<std::string> xErrors_;
    std::vector<std::unique_ptr<PageWindow>> pages_;
    std::vector<std::pair<NPP_t*, PageWindow*>> tracked_;

    void* library_ = nullptr;
    NPPluginFuncs funcs_ {};
    NPNetscapeFuncs browser_ {};
    NPSetWindowCallbackStruct wsInfo_ {};
};

// Everything the process writes on stderr while it lives (Qt's log and the
// plug-in's own lines), readable at any time.
class StderrCapture
{
public:
    StderrCapture();
    ~StderrCapture();
    std::string text() const;

private:
    int saved_ = -1;
    std::string path_;
};

// Proportional set size of this process and of every process below it
// (web engine helpers), in KiB. It moves with what other processes share.
long processTreePssKiB();
// The memory this process alone holds, in KiB: what it gains is its own.
long privateKiB();
