#pragma once

// Window management in the shape of the Win32 calls the plug-in uses.
//
// On Windows these are the real calls. Elsewhere a process-wide window table
// stands in for them: handles, window procedures, styles, parents and client
// rectangles. The table lives in its own shared library so that the host
// program and the plug-in library see the same windows. A window may be
// backed by a QWidget; its client rectangle is then the widget's and hosted
// forms are placed inside that widget.
//
// Everything runs on the user-interface thread; the table takes no locks.

#ifdef _WIN32
#include <windows.h>

namespace win {
// Pointers do not fit the 32-bit results of GetWindowLongW on 64-bit Windows.
inline LONG_PTR GetWindowLongW(HWND h, int index)
{
    return ::GetWindowLongPtrW(h, index);
}
inline LONG_PTR SetWindowLongW(HWND h, int index, LONG_PTR value)
{
    return ::SetWindowLongPtrW(h, index, value);
}
using ::CallWindowProcW;
using ::DefWindowProcW;
using ::DestroyWindow;
using ::GetClientRect;
using ::GetParent;
using ::IsWindow;
using ::SendMessageW;
using ::UpdateWindow;
} // namespace win

#else

#include <cstdint>

#if defined(BREVANT_WINDOW_BUILD)
#define BREVANT_WINDOW_API __attribute__((visibility("default")))
#else
#define BREVANT_WINDOW_API
#endif

class QWidget;

typedef struct HWND__* HWND;
using UINT = unsigned int;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using LONG_PTR = std::intptr_t;
using BOOL = int;
using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);

// Win32's calling convention of window procedures; nothing to say elsewhere.
#ifndef CALLBACK
#define CALLBACK
#endif

struct RECT
{
    std::int32_t left;
    std::int32_t top;
    std::int32_t right;
    std::int32_t bottom;
};

constexpr int GWL_WNDPROC = -4;
constexpr int GWL_STYLE = -16;
constexpr int GWL_EXSTYLE = -20;
constexpr int GWL_USERDATA = -21;

constexpr LONG_PTR WS_CHILD = 0x40000000;
constexpr LONG_PTR WS_VISIBLE = 0x10000000;
constexpr LONG_PTR WS_CLIPSIBLINGS = 0x04000000;
constexpr LONG_PTR WS_CLIPCHILDREN = 0x02000000;

constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_ERASEBKGND = 0x0014;
constexpr UINT WM_USER = 0x0400;

namespace win {

// Win32-shaped calls. A handle that is not in the table makes them fail the
// way Win32 does: 0, FALSE or a null handle, and nothing changes.
BREVANT_WINDOW_API LONG_PTR GetWindowLongW(HWND h, int index);
// Returns the previous value.
BREVANT_WINDOW_API LONG_PTR SetWindowLongW(HWND h, int index, LONG_PTR value);
// A null procedure is treated as DefWindowProcW.
BREVANT_WINDOW_API LRESULT CallWindowProcW(WNDPROC proc, HWND h, UINT msg, WPARAM w, LPARAM l);
BREVANT_WINDOW_API LRESULT DefWindowProcW(HWND h, UINT msg, WPARAM w, LPARAM l);
BREVANT_WINDOW_API LRESULT SendMessageW(HWND h, UINT msg, WPARAM w, LPARAM l);
BREVANT_WINDOW_API HWND GetParent(HWND h);
BREVANT_WINDOW_API BOOL UpdateWindow(HWND h);
BREVANT_WINDOW_API BOOL GetClientRect(HWND h, RECT* rect);
BREVANT_WINDOW_API BOOL IsWindow(HWND h);
// Sends WM_DESTROY to the window's procedure, then removes the window.
BREVANT_WINDOW_API BOOL DestroyWindow(HWND h);

} // namespace win

// Creating windows, for hosts and tests; Win32 has its own ways.
namespace brevant::window {

// A window with no widget behind it; its client rectangle is 0, 0, width, height.
BREVANT_WINDOW_API HWND CreatePlainWindow(HWND parent, LONG_PTR style, int width, int height);
// A window backed by a widget: its client rectangle follows the widget's size.
// The window is removed when the widget is destroyed.
BREVANT_WINDOW_API HWND CreateWidgetWindow(QWidget* widget, HWND parent, LONG_PTR style);
// The widget behind a window, or null.
BREVANT_WINDOW_API QWidget* WindowWidget(HWND h);
// Sets the client size of a plain window; FALSE for widget-backed or unknown windows.
BREVANT_WINDOW_API BOOL SetClientSize(HWND h, int width, int height);
// How many windows the table holds.
BREVANT_WINDOW_API int WindowCount();

} // namespace brevant::window

#endif
