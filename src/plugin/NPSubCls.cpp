#include "plugin/NPSubCls.h"

#include <array>
#include <stdexcept>
#include <utility>

namespace {

// Window procedures carry no pointer to an object, so each live instance
// takes one procedure of a fixed pool; the procedure's index names the
// instance. This keeps nested subclassing of one window by two instances
// apart, which a lookup by window handle could not.
constexpr std::size_t kSlots = 64;
std::array<TSubclassedPlugin*, kSlots> gSlotOwners {};
// A procedure that someone else subclassed on top of cannot be taken out of
// the window's chain: once its instance is gone it passes every message on
// to the procedure below it, and its slot is never given out again.
std::array<WNDPROC, kSlots> gSlotForwards {};

template <std::size_t I> LRESULT CALLBACK SlotProc(HWND h, UINT msg, WPARAM w, LPARAM l)
{
    if (TSubclassedPlugin* owner = gSlotOwners[I])
        return owner->HandleWindowMessage(msg, w, l);
    if (gSlotForwards[I] != nullptr)
        return win::CallWindowProcW(gSlotForwards[I], h, msg, w, l);
    return win::DefWindowProcW(h, msg, w, l);
}

template <std::size_t... I> constexpr std::array<WNDPROC, kSlots> makeSlotProcs(std::index_sequence<I...>)
{
    return { &SlotProc<I>... };
}

constexpr std::array<WNDPROC, kSlots> kSlotProcs = makeSlotProcs(std::make_index_sequence<kSlots>());

} // namespace

TSubclassedPlugin::TSubclassedPlugin(NPP AInstance, TObject* AExtraInfo, const QString& APluginType,
    std::uint16_t AMode, const QStringList& AParamNames, const QStringList& AParamValues, NPSavedData* ASaved)
    : TPlugin(AInstance, AExtraInfo, APluginType, AMode, AParamNames, AParamValues, ASaved)
{
    for (std::size_t i = 0; i < kSlots; ++i) {
        if (gSlotOwners[i] == nullptr && gSlotForwards[i] == nullptr) {
            gSlotOwners[i] = this;
            FSlot = static_cast<int>(i);
            FObjectInstance = kSlotProcs[i];
            return;
        }
    }
    throw std::runtime_error("Too many plug-in instances");
}

TSubclassedPlugin::~TSubclassedPlugin()
{
    DetachWindow();
    if (FSlot >= 0)
        gSlotOwners[static_cast<std::size_t>(FSlot)] = nullptr;
    FObjectInstance = nullptr;
}

void TSubclassedPlugin::AttachWindow()
{
    // An X11 window has no window procedure to take over.
    if (WindowKind() != TWindowKind::Table)
        return;
    try {
        if (WindowHandle() != nullptr) {
            FDefPluginProc = reinterpret_cast<WNDPROC>(win::GetWindowLongW(WindowHandle(), GWL_WNDPROC));
            win::SetWindowLongW(WindowHandle(), GWL_WNDPROC, reinterpret_cast<LONG_PTR>(FObjectInstance));
            FSubclassed = true;
        }
    } catch (...) { }
}

void TSubclassedPlugin::DetachWindow()
{
    if (WindowKind() != TWindowKind::Table)
        return;
    try {
        if (WindowHandle() != nullptr && FSubclassed) {
            win::UpdateWindow(win::GetParent(WindowHandle()));
            Unhook();
        }
    } catch (...) { }
    FSubclassed = false;
    FDefPluginProc = nullptr;
}

void TSubclassedPlugin::Unhook()
{
    HWND h = WindowHandle();
    const auto current = reinterpret_cast<WNDPROC>(win::GetWindowLongW(h, GWL_WNDPROC));
    if (current == FObjectInstance) {
        win::SetWindowLongW(h, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(FDefPluginProc));
        return;
    }
    // Another instance subclassed the window after this one and calls this
    // one's procedure next: from now on it calls the one below instead, and
    // keeps its own place on top.
    for (TSubclassedPlugin* other : gSlotOwners) {
        if (other != nullptr && other != this && other->FSubclassed && other->WindowHandle() == h
            && other->FDefPluginProc == FObjectInstance) {
            other->FDefPluginProc = FDefPluginProc;
            return;
        }
    }
    if (FSlot >= 0)
        gSlotForwards[static_cast<std::size_t>(FSlot)]
            = FDefPluginProc != nullptr ? FDefPluginProc : &win::DefWindowProcW;
}

void TSubclassedPlugin::PluginWindowProc(TMessage& Message)
{
    Message.Result
        = win::CallWindowProcW(FDefPluginProc, WindowHandle(), Message.Msg, Message.WParam, Message.LParam);
}

LRESULT TSubclassedPlugin::HandleWindowMessage(UINT Msg, WPARAM WParam, LPARAM LParam) noexcept
{
    TMessage message { Msg, WParam, LParam, 0 };
    try {
        PluginWindowProc(message);
    } catch (...) {
        message.Result = 0;
    }
    return message.Result;
}

void TSubclassedPlugin::DetachAllWindows()
{
    for (TSubclassedPlugin* owner : gSlotOwners) {
        if (owner != nullptr)
            owner->DetachWindow();
    }
}
