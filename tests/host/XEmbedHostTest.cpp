// The plug-in in the X window of a browser that embeds through XEmbed. The
// host plays the browser over an X connection of its own; the plug-in works
// on the toolkit's connection, as it would inside a browser. Runs on a
// virtual X display.

#include "HostApplication.h"
#include "host/PluginHost.h"
#include "host/XEmbedWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPointer>
#include <QTest>
#include <QWidget>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

namespace {

QString pluginPath()
{
    return QString::fromLocal8Bit(std::getenv("BREVANT_BIN_DIR")) + "/NPBrevant.so";
}

// Every X error the toolkit's connection receives: the toolkit logs them
// only as debug output of its X11 category, which is switched on here.
QStringList& xErrors()
{
    static QStringList errors;
    return errors;
}

void collectXErrors(QtMsgType, const QMessageLogContext&, const QString& text)
{
    if (text.contains("XCB error"))
        xErrors().append(text);
}

bool waitFor(XEmbedWindow& window, const std::function<bool()>& done, int ms = 5000)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        window.sync();
        if (done())
            return true;
        QTest::qWait(20);
    }
    window.sync();
    return done();
}

// Lets both connections deliver what is under way.
void settle(XEmbedWindow& window)
{
    for (int i = 0; i < 5; ++i) {
        window.sync();
        QTest::qWait(40);
    }
}

bool Bluish(QRgb c)
{
    return qBlue(c) > qRed(c) + 40 && qBlue(c) > 100;
}

class XEmbedHosting : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        brevant::test::EnsureHostApplication();
        qInstallMessageHandler(collectXErrors);
        QLoggingCategory::setFilterRules("qt.qpa.xcb.debug=true");
    }
    void SetUp() override
    {
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
        xErrors().clear();
    }

    // The one window inside the socket, when there is exactly one.
    static bool oneChild(XEmbedWindow& w, XEmbedWindow::Child* child)
    {
        const auto children = w.socketChildren();
        if (children.size() != 1)
            return false;
        *child = children.front();
        return true;
    }
};

TEST_F(XEmbedHosting, FormFillsTheBrowserWindowAndFollowsItsSize)
{
    XEmbedWindow window("test", 984, 840);
    window.show();
    PluginHost host(&window, false);
    ASSERT_TRUE(host.start(pluginPath())) << host.errorText().toStdString();
    QPointer<QWidget> form = host.hostedForm();
    ASSERT_FALSE(form.isNull());

    XEmbedWindow::Child child {};
    EXPECT_TRUE(waitFor(window,
        [&] {
            return oneChild(window, &child) && child.viewable && child.geometry == QRect(0, 0, 984, 840);
        }))
        << child.geometry.width() << "x" << child.geometry.height();
    EXPECT_EQ(child.id, form->winId()) << "the form's own window is the one inside";

    // What the X server shows in the browser's window is the form: its blue
    // caption strip, not the socket's grey.
    QImage shot;
    EXPECT_TRUE(waitFor(window, [&] {
        shot = window.grab();
        return !shot.isNull() && Bluish(shot.pixel(5, 5)) && Bluish(shot.pixel(970, 20));
    }));
    ASSERT_FALSE(shot.isNull());
    EXPECT_NE(shot.pixel(492, 420) & 0xFFFFFF, 0x808080u);

    // The browser window grows and shrinks; the host hands each size over.
    for (const QSize size : { QSize(1200, 900), QSize(400, 300) }) {
        window.resize(size.width(), size.height());
        EXPECT_TRUE(waitFor(window,
            [&] {
                return oneChild(window, &child) && child.geometry == QRect(QPoint(0, 0), size)
                    && form->size() == size;
            }))
            << size.width() << "x" << size.height() << " got " << child.geometry.width() << "x"
            << child.geometry.height();
    }
    // A browser may lay out its page without telling the plug-in: the form
    // follows the window itself.
    window.resizeSocket(640, 480);
    EXPECT_TRUE(
        waitFor(window, [&] { return oneChild(window, &child) && child.geometry == QRect(0, 0, 640, 480); }));

    host.stop();
    EXPECT_TRUE(form.isNull()) << "unloading the library frees its form";
    settle(window);
    EXPECT_TRUE(xErrors().isEmpty()) << xErrors().join('\n').toStdString();
}

TEST_F(XEmbedHosting, InstanceEndsFirstThenTheBrowserDestroysItsWindow)
{
    XEmbedWindow window("test", 800, 600);
    window.show();
    PluginHost host(&window, false);
    ASSERT_TRUE(host.start(pluginPath())) << host.errorText().toStdString();
    QPointer<QWidget> form = host.hostedForm();
    ASSERT_FALSE(form.isNull());
    XEmbedWindow::Child child {};
    ASSERT_TRUE(waitFor(window, [&] { return oneChild(window, &child) && child.viewable; }));

    host.destroyInstance();
    EXPECT_EQ(host.instance().pdata, nullptr);
    // The form has left the browser's window before NPP_Destroy returned,
    // and has gone with its instance.
    EXPECT_TRUE(window.socketChildren().empty());
    EXPECT_TRUE(form.isNull()) << "a form of a finished instance is freed with it";

    window.destroySocket();
    settle(window);
    host.stop();
    settle(window);
    EXPECT_TRUE(xErrors().isEmpty()) << xErrors().join('\n').toStdString();
}

TEST_F(XEmbedHosting, BrowserDestroysItsWindowWhileTheFormIsInIt)
{
    XEmbedWindow window("test", 800, 600);
    window.show();
    PluginHost host(&window, false);
    ASSERT_TRUE(host.start(pluginPath())) << host.errorText().toStdString();
    QPointer<QWidget> form = host.hostedForm();
    ASSERT_FALSE(form.isNull());
    XEmbedWindow::Child child {};
    ASSERT_TRUE(waitFor(window, [&] { return oneChild(window, &child) && child.viewable; }));

    // The server destroys the form's window together with the browser's.
    window.destroySocket();
    EXPECT_TRUE(waitFor(window, [&] { return !form.isNull() && !form->isVisible(); }));
    // The toolkit goes on using the form's window id; none of that may fail.
    form->resize(300, 200);
    settle(window);

    host.stop();
    EXPECT_TRUE(form.isNull());
    settle(window);
    EXPECT_TRUE(xErrors().isEmpty()) << xErrors().join('\n').toStdString();
}

// The browser holds the keyboard: keys typed into its window reach the
// field that has the focus in the embedded form.
TEST_F(XEmbedHosting, KeysTypedIntoTheBrowserWindowReachTheForm)
{
    XEmbedWindow window("test", 984, 840);
    window.show();
    PluginHost host(&window, false);
    ASSERT_TRUE(host.start(pluginPath())) << host.errorText().toStdString();
    QPointer<QWidget> form = host.hostedForm();
    ASSERT_FALSE(form.isNull());
    auto* title = form->findChild<QLineEdit*>("edtTitle");
    ASSERT_NE(title, nullptr);
    XEmbedWindow::Child child {};
    ASSERT_TRUE(waitFor(window, [&] { return oneChild(window, &child) && child.viewable; }));
    title->setFocus();
    settle(window);

    // The key code of "a" on the server's keyboard map.
    xcb_connection_t* c = window.connection();
    const xcb_setup_t* setup = xcb_get_setup(c);
    xcb_get_keyboard_mapping_reply_t* map = xcb_get_keyboard_mapping_reply(c,
        xcb_get_keyboard_mapping(c, setup->min_keycode, setup->max_keycode - setup->min_keycode + 1),
        nullptr);
    ASSERT_NE(map, nullptr);
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
    xcb_keycode_t keyA = 0;
    for (int k = 0; k <= setup->max_keycode - setup->min_keycode && keyA == 0; ++k) {
        if (syms[k * map->keysyms_per_keycode] == 'a')
            keyA = static_cast<xcb_keycode_t>(setup->min_keycode + k);
    }
    std::free(map);
    ASSERT_NE(keyA, 0);

    for (std::uint8_t type : { XCB_KEY_PRESS, XCB_KEY_RELEASE }) {
        xcb_key_press_event_t e {};
        e.response_type = type;
        e.detail = keyA;
        e.root = xcb_setup_roots_iterator(setup).data->root;
        e.event = window.topLevelWindow();
        e.same_screen = 1;
        xcb_send_event(
            c, 0, window.topLevelWindow(), XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&e));
    }
    window.sync();
    EXPECT_TRUE(waitFor(window, [&] { return title->text() == "a"; })) << title->text().toStdString();
    host.stop();
}

TEST_F(XEmbedHosting, AWindowThatDoesNotExistIsRefusedWithoutAForm)
{
    XEmbedWindow window("test", 800, 600);
    window.show();
    // Gone behind the host's back: the plug-in is handed a dead id.
    xcb_destroy_window(window.connection(), window.socketWindow());
    window.sync();
    PluginHost host(&window, false);
    ASSERT_TRUE(host.start(pluginPath())) << host.errorText().toStdString();
    settle(window);
    EXPECT_EQ(host.hostedForm(), nullptr);
    host.stop();
    EXPECT_TRUE(xErrors().isEmpty()) << xErrors().join('\n').toStdString();
}

} // namespace
