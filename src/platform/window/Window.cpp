#include "platform/window/Window.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <unordered_map>

namespace {

struct WindowEntry
{
    WNDPROC proc = nullptr;
    LONG_PTR style = 0;
    LONG_PTR exStyle = 0;
    LONG_PTR userData = 0;
    HWND parent = nullptr;
    int width = 0;
    int height = 0;
    bool widgetBacked = false;
    QPointer<QWidget> widget;
};

struct WindowTable
{
    std::unordered_map<std::uintptr_t, WindowEntry> windows;
    // Handles are never reused, so a stale handle cannot reach a newer window.
    std::uintptr_t nextHandle = 0x10;
};

WindowTable& table()
{
    static WindowTable* t = new WindowTable; // outlives every static that may still hold a handle
    return *t;
}

WindowEntry* find(HWND h)
{
    auto& windows = table().windows;
    auto it = windows.find(reinterpret_cast<std::uintptr_t>(h));
    return it == windows.end() ? nullptr : &it->second;
}

HWND insert(WindowEntry entry)
{
    auto& t = table();
    t.nextHandle += 0x10;
    t.windows.emplace(t.nextHandle, std::move(entry));
    return reinterpret_cast<HWND>(t.nextHandle);
}

} // namespace

namespace win {

LONG_PTR GetWindowLongW(HWND h, int index)
{
    const WindowEntry* w = find(h);
    if (w == nullptr)
        return 0;
    switch (index) {
    case GWL_WNDPROC:
        return reinterpret_cast<LONG_PTR>(w->proc);
    case GWL_STYLE:
        return w->style;
    case GWL_EXSTYLE:
        return w->exStyle;
    case GWL_USERDATA:
        return w->userData;
    default:
        return 0;
    }
}

LONG_PTR SetWindowLongW(HWND h, int index, LONG_PTR value)
{
    WindowEntry* w = find(h);
    if (w == nullptr)
        return 0;
    LONG_PTR previous = 0;
    switch (index) {
    case GWL_WNDPROC:
        previous = reinterpret_cast<LONG_PTR>(w->proc);
        w->proc = reinterpret_cast<WNDPROC>(value);
        break;
    case GWL_STYLE:
        previous = w->style;
        w->style = value;
        break;
    case GWL_EXSTYLE:
        previous = w->exStyle;
        w->exStyle = value;
        break;
    case GWL_USERDATA:
        previous = w->userData;
        w->userData = value;
        break;
    default:
        break;
    }
    return previous;
}

LRESULT DefWindowProcW(HWND, UINT, WPARAM, LPARAM)
{
    return 0;
}

LRESULT CallWindowProcW(WNDPROC proc, HWND h, UINT msg, WPARAM w, LPARAM l)
{
    if (proc == nullptr)
        return DefWindowProcW(h, msg, w, l);
    return proc(h, msg, w, l);
}

LRESULT SendMessageW(HWND h, UINT msg, WPARAM w, LPARAM l)
{
    const WindowEntry* entry = find(h);
    if (entry == nullptr)
        return 0;
    // The procedure may change the table (even destroy the window): call a copy.
    WNDPROC proc = entry->proc;
    return CallWindowProcW(proc, h, msg, w, l);
}

HWND GetParent(HWND h)
{
    const WindowEntry* w = find(h);
    return w == nullptr ? nullptr : w->parent;
}

BOOL UpdateWindow(HWND h)
{
    WindowEntry* w = find(h);
    if (w == nullptr)
        return 0;
    if (w->widget && w->widget->isVisible())
        w->widget->repaint();
    return 1;
}

BOOL GetClientRect(HWND h, RECT* rect)
{
    const WindowEntry* w = find(h);
    if (w == nullptr || rect == nullptr)
        return 0;
    if (w->widgetBacked && !w->widget)
        return 0;
    rect->left = 0;
    rect->top = 0;
    rect->right = w->widgetBacked ? w->widget->width() : w->width;
    rect->bottom = w->widgetBacked ? w->widget->height() : w->height;
    return 1;
}

BOOL IsWindow(HWND h)
{
    return find(h) != nullptr ? 1 : 0;
}

BOOL DestroyWindow(HWND h)
{
    if (find(h) == nullptr)
        return 0;
    SendMessageW(h, WM_DESTROY, 0, 0);
    table().windows.erase(reinterpret_cast<std::uintptr_t>(h));
    return 1;
}

} // namespace win

namespace brevant::window {

HWND CreatePlainWindow(HWND parent, LONG_PTR style, int width, int height)
{
    WindowEntry entry;
    entry.proc = &win::DefWindowProcW;
    entry.style = style;
    entry.parent = parent;
    entry.width = width < 0 ? 0 : width;
    entry.height = height < 0 ? 0 : height;
    return insert(std::move(entry));
}

HWND CreateWidgetWindow(QWidget* widget, HWND parent, LONG_PTR style)
{
    if (widget == nullptr)
        return nullptr;
    WindowEntry entry;
    entry.proc = &win::DefWindowProcW;
    entry.style = style;
    entry.parent = parent;
    entry.widgetBacked = true;
    entry.widget = widget;
    HWND h = insert(std::move(entry));
    QObject::connect(
        widget, &QObject::destroyed, [h] { table().windows.erase(reinterpret_cast<std::uintptr_t>(h)); });
    return h;
}

QWidget* WindowWidget(HWND h)
{
    const WindowEntry* w = find(h);
    return w == nullptr ? nullptr : w->widget.data();
}

BOOL SetClientSize(HWND h, int width, int height)
{
    WindowEntry* w = find(h);
    if (w == nullptr || w->widgetBacked)
        return 0;
    w->width = width < 0 ? 0 : width;
    w->height = height < 0 ? 0 : height;
    return 1;
}

int WindowCount()
{
    return static_cast<int>(table().windows.size());
}

} // namespace brevant::window
