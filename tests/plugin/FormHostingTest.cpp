// Subclassing the browser's window and hosting a form in it, driven through
// the NPP_ functions with a test form class.

#include "plugin/NPForm.h"

#include <QApplication>
#include <QPointer>

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

int gFormsAlive = 0;
std::vector<UINT> gBrowserMessages;
// Forms still to be refused before one is made.
int gFormsToRefuse = 0;
// The window whose procedure a form notes as it ends.
HWND gWatchedWindow = nullptr;
LONG_PTR gProcAtFormEnd = 0;

LRESULT browserProc(HWND, UINT msg, WPARAM, LPARAM)
{
    gBrowserMessages.push_back(msg);
    return 1000 + static_cast<LRESULT>(msg);
}

class TestForm : public TPluginForm
{
    Q_OBJECT
public:
    TestForm(QObject* AOwner, TFormPlugin* APlugin)
        : TPluginForm(AOwner, APlugin)
    {
        if (gFormsToRefuse > 0) {
            --gFormsToRefuse;
            throw std::runtime_error("the form cannot be made");
        }
        ++gFormsAlive;
        // A stored layout that asks for a framed dialog.
        setWindowFlags(Qt::Dialog | Qt::WindowTitleHint);
        resize(100, 100);
        Loaded();
    }
    ~TestForm() override
    {
        --gFormsAlive;
        gProcAtFormEnd = win::GetWindowLongW(gWatchedWindow, GWL_WNDPROC);
    }
};

class NotAFormInfo : public TObject
{
};

// An instance whose form cannot be sized.
class UnsizablePlugin : public TFormPlugin
{
public:
    using TFormPlugin::TFormPlugin;

protected:
    void ResizePluginForm() override { throw std::runtime_error("cannot size"); }
};

class FormHosting : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "test";
        static char* argv[] = { name, nullptr };
        if (QApplication::instance() == nullptr)
            new QApplication(argc, argv);
    }

    void SetUp() override
    {
        Plugins().Clear();
        gFormsAlive = 0;
        gFormsToRefuse = 0;
        gWatchedWindow = nullptr;
        gProcAtFormEnd = 0;
        gBrowserMessages.clear();
        std::memset(&funcs, 0, sizeof funcs);
        ASSERT_EQ(NP_GetEntryPoints(&funcs), NPERR_NO_ERROR);
        RegisterPluginForm("", &PluginFormFactory<TestForm>);
    }

    void TearDown() override
    {
        for (HWND h : windows)
            win::DestroyWindow(h);
        for (QWidget* w : QApplication::topLevelWidgets())
            delete w;
        Plugins().Clear();
    }

    HWND browserWindow(int width = 640, int height = 480)
    {
        HWND h = brevant::window::CreatePlainWindow(nullptr, WS_CHILD | WS_VISIBLE, width, height);
        win::SetWindowLongW(h, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&browserProc));
        windows.push_back(h);
        return h;
    }

    NPError create(NPP_t* npp)
    {
        return funcs.newp(
            const_cast<char*>("application/x-brevant-plugin"), npp, NP_EMBED, 0, nullptr, nullptr, nullptr);
    }

    NPError setWindow(NPP_t* npp, HWND h)
    {
        NPWindow w;
        std::memset(&w, 0, sizeof w);
        w.window = h;
        w.type = NPWindowTypeWindow;
        return funcs.setwindow(npp, &w);
    }

    static TFormPlugin* plugin(NPP_t& npp)
    {
        return static_cast<TFormPlugin*>(static_cast<TPlugin*>(npp.pdata));
    }

    NPPluginFuncs funcs;
    std::vector<HWND> windows;
};

} // namespace

TEST_F(FormHosting, FirstWindowIsSubclassedAndGetsAFormFillingIt)
{
    NPP_t npp { nullptr, nullptr };
    ASSERT_EQ(create(&npp), NPERR_NO_ERROR);
    EXPECT_EQ(plugin(npp)->PluginForm(), nullptr);
    EXPECT_EQ(gFormsAlive, 0) << "no window, no form";

    HWND h = browserWindow(640, 480);
    ASSERT_EQ(setWindow(&npp, h), NPERR_NO_ERROR);
    TFormPlugin* p = plugin(npp);
    EXPECT_EQ(win::GetWindowLongW(h, GWL_WNDPROC), reinterpret_cast<LONG_PTR>(p->ObjectInstance()));
    EXPECT_EQ(p->DefPluginProc(), &browserProc);
    EXPECT_EQ(win::GetWindowLongW(h, GWL_STYLE), WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN);
    TPluginForm* form = p->PluginForm();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->Plugin(), p);
    EXPECT_EQ(form->geometry(), QRect(0, 0, 640, 480));
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(form->windowFlags() & Qt::FramelessWindowHint) << "the layout's frame must not survive";
    EXPECT_FALSE(form->windowFlags() & Qt::WindowTitleHint);
    EXPECT_EQ(funcs.destroy(&npp, nullptr), NPERR_NO_ERROR);
}

TEST_F(FormHosting, SameWindowAgainOnlyRefitsTheForm)
{
    NPP_t npp { nullptr, nullptr };
    ASSERT_EQ(create(&npp), NPERR_NO_ERROR);
    HWND h = browserWindow(640, 480);
    ASSERT_EQ(setWindow(&npp, h), NPERR_NO_ERROR);
    TPluginForm* form = plugin(npp)->PluginForm();
    brevant::window::SetClientSize(h, 800, 300);
    ASSERT_EQ(setWindow(&npp, h), NPERR_NO_ERROR);
    EXPECT_EQ(gFormsAlive, 1);
    EXPECT_EQ(plugin(npp)->PluginForm(), form);
    EXPECT_EQ(form->geometry(), QRect(0, 0, 800, 300));
    EXPECT_EQ(plugin(npp)->DefPluginProc(), &browserProc) << "subclassed once, not on top of itself";
    funcs.destroy(&npp, nullptr);
}

TEST_F(FormHosting, MessagesPassThroughExceptEraseBackground)
{
    NPP_t npp { nullptr, nullptr };
    ASSERT_EQ(create(&npp), NPERR_NO_ERROR);
    HWND h = browserWindow();
    ASSERT_EQ(setWindow(&npp, h), NPERR_NO_ERROR);
    EXPECT_EQ(win::SendMessageW(h, WM_ERASEBKGND, 0, 0), 0);
    EXPECT_TRUE(gBrowserMessages.empty());
    EXPECT_EQ(win::SendMessageW(h, WM_PAINT, 0, 0), 1000 + WM_PAINT);
    EXPECT_EQ(win::SendMessageW(h, WM_USER + 5, 0, 0), 1000 + WM_USER + 5);
    EXPECT_EQ(gBrowserMessages, (std::vector<UINT> { WM_PAINT, WM_USER + 5 }));
    funcs.destroy(&npp, nullptr);
}

TEST_F(FormHosting, DestroyGivesTheWindowBackThenFreesTheForm)
{
    NPP_t npp { nullptr, nullptr };
    ASSERT_EQ(create(&npp), NPERR_NO_ERROR);
    HWND h = browserWindow();
    ASSERT_EQ(setWindow(&npp, h), NPERR_NO_ERROR);
    QPointer<TPluginForm> form = plugin(npp)->PluginForm();
    gWatchedWindow = h;
    ASSERT_EQ(funcs.destroy(&npp, nullptr), NPERR_NO_ERROR);
    EXPECT_EQ(win::GetWindowLongW(h, GWL_WNDPROC), reinterpret_cast<LONG_PTR>(&browserProc));
    EXPECT_EQ(win::SendMessageW(h, WM_ERASEBKGND, 0, 0), 1000 + WM_ERASEBKGND);
    EXPECT_TRUE(form.isNull()) << "a form of a finished instance must not live on with its browsers";
    EXPECT_EQ(gFormsAlive, 0);
    EXPECT_EQ(gProcAtFormEnd, reinterpret_cast<LONG_PTR>(&browserProc)) << "the window was handed back first";
    EXPECT_NE(QApplication::instance(), nullptr);
}

TEST_F(FormHosting, DestroyWithoutWindowRestoresNothing)
{
    NPP_t npp { nullptr, nullptr };
    ASSERT_EQ(create(&npp), NPERR_NO_ERROR);
    HWND h = browserWindow();
    EXPECT_EQ(funcs.destroy(&npp, nullptr), NPERR_NO_ERROR);
    EXPECT_EQ(win::GetWindowLongW(h, GWL_WNDPROC), reinterpret_cast<LONG_PTR>(&browserProc));
    EXPECT_EQ(gFormsAlive, 0);
}

TEST_F(FormHosting, AnotherWindowMovesTheSubclassAndMakesAFurtherForm)
{
    NPP_t npp { nullptr, nullptr };
    ASSERT_EQ(create(&npp), NPERR_NO_ERROR);
    HWND first = browserWindow(640, 480);
    HWND second = browserWindow(320, 200);
    ASSERT_EQ(setWindow(&npp, first), NPERR_NO_ERROR);
    QPointer<TPluginForm> firstForm = plugin(npp)->PluginForm();
    ASSERT_EQ(setWindow(&npp, second), NPERR_NO_ERROR);
    EXPECT_EQ(win::GetWindowLongW(first, GWL_WNDPROC), reinterpret_cast<LONG_PTR>(&browserProc));
    EXPECT_EQ(
        win::GetWindowLongW(second, GWL_WNDPROC), reinterpret_cast<LONG_PTR>(plugin(npp)->ObjectInstance()));
    EXPECT_EQ(gFormsAlive, 2);
    EXPECT_FALSE(firstForm.isNull());
    EXPECT_NE(plugin(npp)->PluginForm(), firstForm.data());
    EXPECT_EQ(plugin(npp)->PluginForm()->geometry(), QRect(0, 0, 320, 200));

    // No window at all: the last one is given back and no form is made.
    NPWindow none;
    std::memset(&none, 0, sizeof none);
    ASSERT_EQ(funcs.setwindow(&npp, &none), NPERR_NO_ERROR);
    EXPECT_EQ(win::GetWindowLongW(second, GWL_WNDPROC), reinterpret_cast<LONG_PTR>(&browserProc));
    EXPECT_EQ(gFormsAlive, 2);
    funcs.destroy(&npp, nullptr);
    EXPECT_EQ(gFormsAlive, 0) << "every form of the instance goes with it";
}

// Two instances subclass one window, the second on top of the first; the
// browser destroys them in either order.
struct DestroyOrder
{
    const char* name;
    bool lowerFirst;
};

void PrintTo(const DestroyOrder& order, std::ostream* os)
{
    *os << order.name;
}

class TwoInstancesOnOneWindow : public FormHosting, public testing::WithParamInterface<DestroyOrder>
{
};

TEST_P(TwoInstancesOnOneWindow, EachKeepsItsPlaceUntilItGoes)
{
    NPP_t lower { nullptr, nullptr };
    NPP_t upper { nullptr, nullptr };
    ASSERT_EQ(create(&lower), NPERR_NO_ERROR);
    ASSERT_EQ(create(&upper), NPERR_NO_ERROR);
    HWND h = browserWindow();
    ASSERT_EQ(setWindow(&lower, h), NPERR_NO_ERROR);
    ASSERT_EQ(setWindow(&upper, h), NPERR_NO_ERROR);
    EXPECT_NE(plugin(lower)->ObjectInstance(), plugin(upper)->ObjectInstance());
    EXPECT_EQ(win::SendMessageW(h, WM_USER, 0, 0), 1000 + WM_USER);
    EXPECT_EQ(gBrowserMessages.size(), 1u) << "the message went through both instances to the browser once";

    NPP_t& first = GetParam().lowerFirst ? lower : upper;
    NPP_t& last = GetParam().lowerFirst ? upper : lower;
    const LONG_PTR lastProc = reinterpret_cast<LONG_PTR>(plugin(last)->ObjectInstance());
    funcs.destroy(&first, nullptr);
    EXPECT_EQ(win::GetWindowLongW(h, GWL_WNDPROC), lastProc) << "the instance left keeps its subclass";
    EXPECT_EQ(plugin(last)->DefPluginProc(), &browserProc);
    EXPECT_EQ(win::SendMessageW(h, WM_USER + 1, 0, 0), 1000 + WM_USER + 1);
    EXPECT_EQ(win::SendMessageW(h, WM_ERASEBKGND, 0, 0), 0) << "still handled by the instance left";
    EXPECT_EQ(gBrowserMessages.size(), 2u);
    funcs.destroy(&last, nullptr);
    EXPECT_EQ(win::GetWindowLongW(h, GWL_WNDPROC), reinterpret_cast<LONG_PTR>(&browserProc));
}

INSTANTIATE_TEST_SUITE_P(FormHosting, TwoInstancesOnOneWindow,
    testing::Values(DestroyOrder { "UpperFirst", false }, DestroyOrder { "LowerFirst", true }),
    [](const testing::TestParamInfo<DestroyOrder>& info) { return std::string(info.param.name); });

// Someone other than an instance subclasses the window on top of one.
WNDPROC gBelowOutsider = nullptr;
LRESULT outsiderProc(HWND h, UINT msg, WPARAM w, LPARAM l)
{
    return win::CallWindowProcW(gBelowOutsider, h, msg, w, l);
}

TEST_F(FormHosting, AnInstanceUnderAForeignSubclassPassesMessagesOnOnceGone)
{
    NPP_t npp { nullptr, nullptr };
    ASSERT_EQ(create(&npp), NPERR_NO_ERROR);
    HWND h = browserWindow();
    ASSERT_EQ(setWindow(&npp, h), NPERR_NO_ERROR);
    const WNDPROC instanceProc = plugin(npp)->ObjectInstance();
    gBelowOutsider = reinterpret_cast<WNDPROC>(
        win::SetWindowLongW(h, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&outsiderProc)));
    ASSERT_EQ(gBelowOutsider, instanceProc);
    funcs.destroy(&npp, nullptr);
    EXPECT_EQ(win::GetWindowLongW(h, GWL_WNDPROC), reinterpret_cast<LONG_PTR>(&outsiderProc))
        << "a subclass made later is never dropped";
    EXPECT_EQ(win::SendMessageW(h, WM_ERASEBKGND, 0, 0), 1000 + WM_ERASEBKGND)
        << "the gone instance's procedure passes everything on to the browser";

    // Its procedure is still called, so no new instance may take it.
    NPP_t next { nullptr, nullptr };
    ASSERT_EQ(create(&next), NPERR_NO_ERROR);
    EXPECT_NE(plugin(next)->ObjectInstance(), instanceProc);
    funcs.destroy(&next, nullptr);
}

TEST_F(FormHosting, ExtraInfoWithoutFormClassFailsTheWindowCall)
{
    Plugins().Clear();
    TPlugin::Register<TFormPlugin>("", new NotAFormInfo);
    NPP_t npp { nullptr, nullptr };
    ASSERT_EQ(create(&npp), NPERR_NO_ERROR);
    HWND h = browserWindow();
    EXPECT_EQ(setWindow(&npp, h), NPERR_GENERIC_ERROR);
    EXPECT_EQ(plugin(npp)->PluginForm(), nullptr);
    EXPECT_EQ(gFormsAlive, 0);
    EXPECT_EQ(win::GetWindowLongW(h, GWL_WNDPROC), reinterpret_cast<LONG_PTR>(&browserProc))
        << "no subclass without a form";
    EXPECT_EQ(funcs.destroy(&npp, nullptr), NPERR_NO_ERROR);
    EXPECT_EQ(win::GetWindowLongW(h, GWL_WNDPROC), reinterpret_cast<LONG_PTR>(&browserProc));
}

TEST_F(FormHosting, FormThatCannotBeSizedFailsTheWindowCallEveryTime)
{
    Plugins().Clear();
    TPlugin::Register<UnsizablePlugin>("", new TPluginFormInfo(&PluginFormFactory<TestForm>));
    NPP_t npp { nullptr, nullptr };
    ASSERT_EQ(create(&npp), NPERR_NO_ERROR);
    HWND h = browserWindow();
    for (int call = 1; call <= 2; ++call) {
        EXPECT_EQ(setWindow(&npp, h), NPERR_GENERIC_ERROR) << "call " << call << ": no form is no success";
        EXPECT_EQ(plugin(npp)->PluginForm(), nullptr);
        EXPECT_EQ(gFormsAlive, 0);
        EXPECT_EQ(win::GetWindowLongW(h, GWL_WNDPROC), reinterpret_cast<LONG_PTR>(&browserProc));
    }
    funcs.destroy(&npp, nullptr);
}

TEST_F(FormHosting, AFailedAttachIsTriedAgainOnTheSameWindow)
{
    NPP_t npp { nullptr, nullptr };
    ASSERT_EQ(create(&npp), NPERR_NO_ERROR);
    HWND h = browserWindow(500, 300);
    gFormsToRefuse = 1;
    EXPECT_EQ(setWindow(&npp, h), NPERR_GENERIC_ERROR);
    EXPECT_EQ(plugin(npp)->WindowHandle(), nullptr) << "the window is not kept as attached";
    EXPECT_EQ(win::GetWindowLongW(h, GWL_WNDPROC), reinterpret_cast<LONG_PTR>(&browserProc));

    ASSERT_EQ(setWindow(&npp, h), NPERR_NO_ERROR);
    TFormPlugin* p = plugin(npp);
    ASSERT_NE(p->PluginForm(), nullptr);
    EXPECT_EQ(p->PluginForm()->geometry(), QRect(0, 0, 500, 300));
    EXPECT_EQ(win::GetWindowLongW(h, GWL_WNDPROC), reinterpret_cast<LONG_PTR>(p->ObjectInstance()));
    EXPECT_EQ(p->DefPluginProc(), &browserProc) << "subclassed once, not on top of a failed attempt";
    funcs.destroy(&npp, nullptr);
}

TEST_F(FormHosting, WidgetWindowGetsTheFormAsABorderlessChild)
{
    QWidget browser;
    browser.resize(700, 500);
    browser.show();
    HWND h = brevant::window::CreateWidgetWindow(&browser, nullptr, WS_CHILD | WS_VISIBLE);
    NPP_t npp { nullptr, nullptr };
    ASSERT_EQ(create(&npp), NPERR_NO_ERROR);
    ASSERT_EQ(setWindow(&npp, h), NPERR_NO_ERROR);
    TPluginForm* form = plugin(npp)->PluginForm();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->parentWidget(), &browser);
    EXPECT_FALSE(form->isWindow());
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->geometry(), QRect(0, 0, 700, 500));
    browser.resize(900, 600);
    ASSERT_EQ(setWindow(&npp, h), NPERR_NO_ERROR);
    EXPECT_EQ(form->geometry(), QRect(0, 0, 900, 600));
    QPointer<TPluginForm> kept = form;
    funcs.destroy(&npp, nullptr);
    EXPECT_TRUE(kept.isNull());
    EXPECT_TRUE(browser.children().isEmpty()) << "nothing of the form stays in the browser's widget";
}

#include "FormHostingTest.moc"
