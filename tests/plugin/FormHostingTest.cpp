// Subclassing the browser's window and hosting a form in it, driven through
// the NPP_ functions with a test form class.

#include "plugin/NPForm.h"

#include <QApplication>
#include <QPointer>

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <vector>

namespace {

int gFormsAlive = 0;
std::vector<UINT> gBrowserMessages;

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
        ++gFormsAlive;
        // A stored layout that asks for a framed dialog.
        setWindowFlags(Qt::Dialog | Qt::WindowTitleHint);
        resize(100, 100);
        Loaded();
    }
    ~TestForm() override { --gFormsAlive; }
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

TEST_F(FormHosting, DestroyGivesTheWindowBackAndTheFormLivesOn)
{
    NPP_t npp { nullptr, nullptr };
    ASSERT_EQ(create(&npp), NPERR_NO_ERROR);
    HWND h = browserWindow();
    ASSERT_EQ(setWindow(&npp, h), NPERR_NO_ERROR);
    QPointer<TPluginForm> form = plugin(npp)->PluginForm();
    ASSERT_EQ(funcs.destroy(&npp, nullptr), NPERR_NO_ERROR);
    EXPECT_EQ(win::GetWindowLongW(h, GWL_WNDPROC), reinterpret_cast<LONG_PTR>(&browserProc));
    EXPECT_EQ(win::SendMessageW(h, WM_ERASEBKGND, 0, 0), 1000 + WM_ERASEBKGND);
    ASSERT_FALSE(form.isNull());
    EXPECT_EQ(form->Plugin(), nullptr) << "the form must not keep a freed instance";
    EXPECT_EQ(gFormsAlive, 1);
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
}

TEST_F(FormHosting, TwoInstancesOnOneWindowChainAndUnwind)
{
    NPP_t a { nullptr, nullptr };
    NPP_t b { nullptr, nullptr };
    ASSERT_EQ(create(&a), NPERR_NO_ERROR);
    ASSERT_EQ(create(&b), NPERR_NO_ERROR);
    HWND h = browserWindow();
    ASSERT_EQ(setWindow(&a, h), NPERR_NO_ERROR);
    ASSERT_EQ(setWindow(&b, h), NPERR_NO_ERROR);
    EXPECT_NE(plugin(a)->ObjectInstance(), plugin(b)->ObjectInstance());
    EXPECT_EQ(win::SendMessageW(h, WM_USER, 0, 0), 1000 + WM_USER);
    EXPECT_EQ(gBrowserMessages.size(), 1u) << "the message went through both instances to the browser once";
    funcs.destroy(&b, nullptr);
    EXPECT_EQ(win::GetWindowLongW(h, GWL_WNDPROC), reinterpret_cast<LONG_PTR>(plugin(a)->ObjectInstance()));
    funcs.destroy(&a, nullptr);
    EXPECT_EQ(win::GetWindowLongW(h, GWL_WNDPROC), reinterpret_cast<LONG_PTR>(&browserProc));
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
    EXPECT_EQ(funcs.destroy(&npp, nullptr), NPERR_NO_ERROR);
    EXPECT_EQ(win::GetWindowLongW(h, GWL_WNDPROC), reinterpret_cast<LONG_PTR>(&browserProc));
}

TEST_F(FormHosting, FormThatCannotBeSizedIsFreedAndTheWindowCallStillSucceeds)
{
    Plugins().Clear();
    TPlugin::Register<UnsizablePlugin>("", new TPluginFormInfo(&PluginFormFactory<TestForm>));
    NPP_t npp { nullptr, nullptr };
    ASSERT_EQ(create(&npp), NPERR_NO_ERROR);
    HWND h = browserWindow();
    EXPECT_EQ(setWindow(&npp, h), NPERR_NO_ERROR);
    EXPECT_EQ(plugin(npp)->PluginForm(), nullptr);
    EXPECT_EQ(gFormsAlive, 0);
    EXPECT_EQ(setWindow(&npp, h), NPERR_NO_ERROR) << "without a form there is nothing to refit";
    EXPECT_EQ(win::GetWindowLongW(h, GWL_WNDPROC), reinterpret_cast<LONG_PTR>(plugin(npp)->ObjectInstance()));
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
    funcs.destroy(&npp, nullptr);
    EXPECT_FALSE(QPointer<TPluginForm>(form).isNull());
}

#include "FormHostingTest.moc"
