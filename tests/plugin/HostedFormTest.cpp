// The built library hosting its main form in a window, driven as a browser drives it.

#include "PluginLibraryHandle.h"
#include "platform/window/Window.h"

#include <QApplication>
#include <QPointer>
#include <QTabWidget>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstring>

namespace {

// A browser that has loaded the library and exchanged the tables.
class Browser : public testing::Test
{
protected:
    // SetUp follows the host order an NPAPI browser uses: it fetches the plug-in table with
    // NP_GetEntryPoints first and only then hands over the browser table with NP_Initialize. Both
    // tables are zeroed first, so any entry the library does not fill stays null, and browser.size
    // carries the size of the whole structure.
    void SetUp() override
    {
        std::memset(&funcs, 0, sizeof funcs);
        ASSERT_EQ(lib.getEntryPoints(&funcs), NPERR_NO_ERROR);
        std::memset(&browser, 0, sizeof browser);
        browser.size = sizeof browser;
        browser.version = 0x001b;
        ASSERT_EQ(lib.initialize(&browser), NPERR_NO_ERROR);
    }

    // Creates an embedded instance through the library's newp entry with a single parameter pair
    // naming the MIME type. The created object ends up in npp->pdata, and a failure comes back as
    // the NPError.
    NPError newInstance(NPP_t* npp, const char* type = "application/x-brevant-plugin")
    {
        char name[] = "type";
        char value[] = "application/x-brevant-plugin";
        char* argn[] = { name };
        char* argv[] = { value };
        return funcs.newp(const_cast<char*>(type), npp, NP_EMBED, 1, argn, argv, nullptr);
    }

    // Hands the library a window-type NPWindow for handle h at origin zero with the given size,
    // 640 by 480 unless asked otherwise. Every other field is left zero.
    NPError setWindow(NPP_t* npp, HWND h, int width = 640, int height = 480)
    {
        NPWindow w;
        std::memset(&w, 0, sizeof w);
        w.window = h;
        w.width = static_cast<std::uint32_t>(width);
        w.height = static_cast<std::uint32_t>(height);
        w.type = NPWindowTypeWindow;
        return funcs.setwindow(npp, &w);
    }

    // Finds hosted forms by walking every widget of the running application and keeping those
    // whose meta-object inherits TPluginForm. Before any application object exists it returns an
    // empty list, so a test may call it at any point.
    static QList<QWidget*> forms()
    {
        QList<QWidget*> found;
        if (qApp == nullptr)
            return found;
        for (QWidget* w : QApplication::allWidgets()) {
            if (w->inherits("TPluginForm"))
                found.append(w);
        }
        return found;
    }

    // As the first member, lib loads the library when the fixture is built. Its destructor unloads
    // it again unless a test has already closed it.
    PluginLibraryHandle lib;
    NPPluginFuncs funcs;
    NPNetscapeFuncs browser;
};

} // namespace

// One instance on a plain 640 by 480 window must get exactly one form. That form fills the client
// area, is visible, has no frame and carries the tlbrMain tab widget.
TEST_F(Browser, FormFillsThePlainWindowsClientArea)
{
    NPP_t npp { nullptr, nullptr };
    ASSERT_EQ(newInstance(&npp), NPERR_NO_ERROR);
    ASSERT_NE(npp.pdata, nullptr);
    HWND h = brevant::window::CreatePlainWindow(nullptr, WS_CHILD, 640, 480);
    ASSERT_EQ(setWindow(&npp, h), NPERR_NO_ERROR);
    ASSERT_EQ(forms().size(), 1);
    QWidget* form = forms().front();
    EXPECT_EQ(form->geometry(), QRect(0, 0, 640, 480));
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(form->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_NE(form->findChild<QTabWidget*>("tlbrMain"), nullptr);
    // The instance is destroyed before the window it was given.
    EXPECT_EQ(funcs.destroy(&npp, nullptr), NPERR_NO_ERROR);
    win::DestroyWindow(h);
}

// No application object exists beforehand, so the library has to make its own. The library is then
// unloaded with the instance still alive, and the unload alone must free the form and the
// application object and put the window's own procedure back.
TEST_F(Browser, UnloadWithALiveInstanceFreesTheFormAndGivesTheWindowBack)
{
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    NPP_t npp { nullptr, nullptr };
    ASSERT_EQ(newInstance(&npp), NPERR_NO_ERROR);
    HWND h = brevant::window::CreatePlainWindow(nullptr, WS_CHILD, 640, 480);
    // The procedure is read before setWindow so the test can see two things: that the library
    // subclassed the window, and later that exactly this procedure was restored.
    const LONG_PTR ownProc = win::GetWindowLongW(h, GWL_WNDPROC);
    ASSERT_EQ(setWindow(&npp, h), NPERR_NO_ERROR);
    ASSERT_NE(win::GetWindowLongW(h, GWL_WNDPROC), ownProc);
    ASSERT_EQ(forms().size(), 1);
    QPointer<QWidget> form = forms().front();
    ASSERT_NE(QCoreApplication::instance(), nullptr) << "the library makes the application object it needs";

    lib.close();
    EXPECT_FALSE(lib.stillLoaded());
    EXPECT_TRUE(form.isNull()) << "the form is freed when the library unloads";
    EXPECT_EQ(QCoreApplication::instance(), nullptr) << "the library frees the application object it made";
    EXPECT_EQ(win::GetWindowLongW(h, GWL_WNDPROC), ownProc)
        << "no window may keep a procedure of unloaded code";
    // A message sent after the unload has to reach a live procedure, and WM_USER is expected to
    // answer 0.
    EXPECT_EQ(win::SendMessageW(h, WM_USER, 0, 0), 0);
    win::DestroyWindow(h);
}

// Even an instance that never received a window must not keep the library mapped or leave an
// application object behind.
TEST_F(Browser, UnloadWithAnInstanceThatNeverGotAWindow)
{
    NPP_t npp { nullptr, nullptr };
    ASSERT_EQ(newInstance(&npp), NPERR_NO_ERROR);
    lib.close();
    EXPECT_FALSE(lib.stillLoaded());
    EXPECT_EQ(QCoreApplication::instance(), nullptr);
}

// Here the host owns the QApplication and a visible 984 by 840 widget whose native child window is
// handed to the plug-in. The library must use that application rather than make one, and the
// application must still be the current one after destroy, NP_Shutdown and unload.
TEST_F(Browser, HostsApplicationObjectIsUsedAndKept)
{
    int argc = 1;
    char name[] = "host";
    char* argv[] = { name, nullptr };
    QApplication app(argc, argv);
    QWidget browserWindow;
    browserWindow.resize(984, 840);
    browserWindow.show();
    HWND h = brevant::window::CreateWidgetWindow(&browserWindow, nullptr, WS_CHILD | WS_VISIBLE);
    NPP_t npp { nullptr, nullptr };
    ASSERT_EQ(newInstance(&npp), NPERR_NO_ERROR);
    ASSERT_EQ(setWindow(&npp, h), NPERR_NO_ERROR);
    ASSERT_EQ(forms().size(), 1);
    QPointer<QWidget> form = forms().front();
    EXPECT_EQ(form->parentWidget(), &browserWindow);
    // setWindow passed its default 640 by 480, yet the form is expected to fill the 984 by 840 of
    // its parent widget.
    EXPECT_EQ(form->geometry(), QRect(0, 0, 984, 840));
    EXPECT_EQ(funcs.destroy(&npp, nullptr), NPERR_NO_ERROR);
    EXPECT_TRUE(form.isNull()) << "the form goes with its instance";
    EXPECT_EQ(lib.shutdown(), NPERR_NO_ERROR);
    lib.close();
    EXPECT_EQ(QCoreApplication::instance(), &app);
}

// Two instances on one window, the upper one subclassing on top of the lower
// one; one of them is destroyed, then the library unloads with the other alive.
class TwoInstancesThenUnload : public Browser, public testing::WithParamInterface<bool>
{
};

// Both instances subclass the same window. upperProc is read after the second setWindow, so it is
// the procedure the upper instance put on top.
TEST_P(TwoInstancesThenUnload, NoProcedureOfTheLibraryStaysOnTheWindow)
{
    const bool lowerDestroyed = GetParam();
    NPP_t lower { nullptr, nullptr };
    NPP_t upper { nullptr, nullptr };
    ASSERT_EQ(newInstance(&lower), NPERR_NO_ERROR);
    ASSERT_EQ(newInstance(&upper), NPERR_NO_ERROR);
    HWND h = brevant::window::CreatePlainWindow(nullptr, WS_CHILD, 640, 480);
    const LONG_PTR ownProc = win::GetWindowLongW(h, GWL_WNDPROC);
    ASSERT_EQ(setWindow(&lower, h), NPERR_NO_ERROR);
    ASSERT_EQ(setWindow(&upper, h), NPERR_NO_ERROR);
    const LONG_PTR upperProc = win::GetWindowLongW(h, GWL_WNDPROC);
    ASSERT_EQ(forms().size(), 2);

    // If the lower instance goes first, the upper instance's procedure must stay in place. If the
    // upper one goes first, the window must still not show its own procedure, because the lower
    // subclass remains.
    EXPECT_EQ(funcs.destroy(lowerDestroyed ? &lower : &upper, nullptr), NPERR_NO_ERROR);
    EXPECT_EQ(forms().size(), 1);
    if (lowerDestroyed)
        EXPECT_EQ(win::GetWindowLongW(h, GWL_WNDPROC), upperProc) << "the upper instance keeps its subclass";
    else
        EXPECT_NE(win::GetWindowLongW(h, GWL_WNDPROC), ownProc) << "the lower instance keeps its subclass";

    // Whichever instance survived, unloading must leave the window's original procedure in place.
    lib.close();
    EXPECT_FALSE(lib.stillLoaded());
    EXPECT_EQ(win::GetWindowLongW(h, GWL_WNDPROC), ownProc)
        << "no window may keep a procedure of unloaded code";
    EXPECT_EQ(win::SendMessageW(h, WM_USER, 0, 0), 0);
    win::DestroyWindow(h);
}

// The parameter picks which instance is destroyed first: true destroys the lower one and false the
// upper one.
INSTANTIATE_TEST_SUITE_P(Browser, TwoInstancesThenUnload, testing::Values(true, false),
    [](const testing::TestParamInfo<bool>& info) {
        return info.param ? "LowerDestroyedUpperAlive" : "UpperDestroyedLowerAlive";
    });
