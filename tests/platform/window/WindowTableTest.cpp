// The window table that stands in for Win32 window management.

#include "platform/window/Window.h"

#include <QApplication>
#include <QWidget>

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Call
{
    HWND h;
    UINT msg;
    WPARAM w;
    LPARAM l;
};
std::vector<Call> gCalls;

LRESULT recordingProc(HWND h, UINT msg, WPARAM w, LPARAM l)
{
    gCalls.push_back({ h, msg, w, l });
    return 7000 + static_cast<LRESULT>(msg);
}

class WindowTable : public testing::Test
{
protected:
    void SetUp() override { gCalls.clear(); }
};

} // namespace

TEST_F(WindowTable, UnknownHandlesFailWithoutEffect)
{
    HWND bogus = reinterpret_cast<HWND>(0x7);
    RECT r { 1, 2, 3, 4 };
    EXPECT_EQ(win::GetWindowLongW(bogus, GWL_STYLE), 0);
    EXPECT_EQ(win::SetWindowLongW(bogus, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&recordingProc)), 0);
    EXPECT_EQ(win::SendMessageW(bogus, WM_USER, 1, 2), 0);
    EXPECT_EQ(win::GetParent(bogus), nullptr);
    EXPECT_EQ(win::UpdateWindow(bogus), 0);
    EXPECT_EQ(win::GetClientRect(bogus, &r), 0);
    EXPECT_EQ(r.right, 3);
    EXPECT_EQ(win::IsWindow(bogus), 0);
    EXPECT_EQ(win::DestroyWindow(bogus), 0);
    EXPECT_EQ(win::GetClientRect(nullptr, &r), 0);
    EXPECT_TRUE(gCalls.empty());
}

TEST_F(WindowTable, LongValuesReturnThePreviousValue)
{
    HWND parent = brevant::window::CreatePlainWindow(nullptr, 0, 10, 10);
    HWND h = brevant::window::CreatePlainWindow(parent, WS_CHILD, 640, 480);
    EXPECT_EQ(win::GetParent(h), parent);
    EXPECT_EQ(win::GetWindowLongW(h, GWL_STYLE), WS_CHILD);
    EXPECT_EQ(win::SetWindowLongW(h, GWL_STYLE, WS_CHILD | WS_CLIPCHILDREN), WS_CHILD);
    EXPECT_EQ(win::GetWindowLongW(h, GWL_STYLE), WS_CHILD | WS_CLIPCHILDREN);

    const LONG_PTR original = win::GetWindowLongW(h, GWL_WNDPROC);
    EXPECT_NE(original, 0);
    EXPECT_EQ(win::SetWindowLongW(h, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&recordingProc)), original);
    EXPECT_EQ(win::GetWindowLongW(h, GWL_WNDPROC), reinterpret_cast<LONG_PTR>(&recordingProc));
    win::DestroyWindow(h);
    win::DestroyWindow(parent);
}

TEST_F(WindowTable, MessagesReachTheCurrentProcedure)
{
    HWND h = brevant::window::CreatePlainWindow(nullptr, 0, 1, 1);
    EXPECT_EQ(win::SendMessageW(h, WM_USER, 1, 2), 0) << "a new window answers as the default procedure";
    win::SetWindowLongW(h, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&recordingProc));
    EXPECT_EQ(win::SendMessageW(h, WM_USER + 1, 3, 4), 7000 + WM_USER + 1);
    ASSERT_EQ(gCalls.size(), 1u);
    EXPECT_EQ(gCalls[0].h, h);
    EXPECT_EQ(gCalls[0].w, 3u);
    EXPECT_EQ(gCalls[0].l, 4);
    EXPECT_EQ(win::CallWindowProcW(nullptr, h, WM_USER, 0, 0), 0);
    EXPECT_EQ(gCalls.size(), 1u);
    win::DestroyWindow(h);
}

TEST_F(WindowTable, DestroySendsDestroyThenForgetsTheWindowForGood)
{
    HWND h = brevant::window::CreatePlainWindow(nullptr, 0, 1, 1);
    win::SetWindowLongW(h, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&recordingProc));
    const int before = brevant::window::WindowCount();
    EXPECT_EQ(win::DestroyWindow(h), 1);
    ASSERT_EQ(gCalls.size(), 1u);
    EXPECT_EQ(gCalls[0].msg, WM_DESTROY);
    EXPECT_EQ(win::IsWindow(h), 0);
    EXPECT_EQ(brevant::window::WindowCount(), before - 1);
    HWND next = brevant::window::CreatePlainWindow(nullptr, 0, 1, 1);
    EXPECT_NE(next, h) << "a stale handle must not name a newer window";
    win::DestroyWindow(next);
}

TEST_F(WindowTable, PlainClientRectangleIsItsSize)
{
    HWND h = brevant::window::CreatePlainWindow(nullptr, 0, 640, 480);
    RECT r {};
    ASSERT_EQ(win::GetClientRect(h, &r), 1);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.right, 640);
    EXPECT_EQ(r.bottom, 480);
    EXPECT_EQ(brevant::window::SetClientSize(h, 800, 600), 1);
    ASSERT_EQ(win::GetClientRect(h, &r), 1);
    EXPECT_EQ(r.right, 800);
    EXPECT_EQ(r.bottom, 600);
    win::DestroyWindow(h);
}

TEST_F(WindowTable, WidgetWindowFollowsTheWidgetAndGoesWithIt)
{
    int argc = 1;
    char name[] = "test";
    char* argv[] = { name, nullptr };
    QApplication app(argc, argv);
    auto* widget = new QWidget;
    widget->resize(300, 200);
    HWND h = brevant::window::CreateWidgetWindow(widget, nullptr, WS_CHILD);
    EXPECT_EQ(brevant::window::WindowWidget(h), widget);
    RECT r {};
    ASSERT_EQ(win::GetClientRect(h, &r), 1);
    EXPECT_EQ(r.right, 300);
    EXPECT_EQ(r.bottom, 200);
    widget->resize(500, 400);
    ASSERT_EQ(win::GetClientRect(h, &r), 1);
    EXPECT_EQ(r.right, 500);
    EXPECT_EQ(r.bottom, 400);
    EXPECT_EQ(brevant::window::SetClientSize(h, 1, 1), 0) << "a widget's window takes the widget's size";
    EXPECT_EQ(win::UpdateWindow(h), 1);
    delete widget;
    EXPECT_EQ(win::IsWindow(h), 0);
    EXPECT_EQ(brevant::window::WindowWidget(h), nullptr);
}
