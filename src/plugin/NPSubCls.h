#pragma once

// A plug-in instance that takes over the window procedure of the window the
// browser supplies, and gives it back when the window changes or the
// instance goes.

#include "plugin/NPPlugin.h"

// A window message as the instance sees it: Result is the answer.
struct TMessage
{
    UINT Msg;
    WPARAM WParam;
    LPARAM LParam;
    LRESULT Result;
};

class TSubclassedPlugin : public TPlugin
{
public:
    // Throws std::runtime_error when no window procedure can be made for the object.
    TSubclassedPlugin(NPP AInstance, TObject* AExtraInfo, const QString& APluginType, std::uint16_t AMode,
        const QStringList& AParamNames, const QStringList& AParamValues, NPSavedData* ASaved);
    ~TSubclassedPlugin() override;

    // The window procedure made for this object; every message it receives
    // reaches this object's PluginWindowProc.
    WNDPROC ObjectInstance() const { return FObjectInstance; }
    // The procedure the window had before it was subclassed; null when none is.
    WNDPROC DefPluginProc() const { return FDefPluginProc; }

    // Called from the object's window procedure; no exception leaves it.
    LRESULT HandleWindowMessage(UINT Msg, WPARAM WParam, LPARAM LParam) noexcept;

    // Library unload: every live instance gives its window back.
    static void DetachAllWindows();

protected:
    void DetachWindow() override;
    void AttachWindow() override;
    virtual void PluginWindowProc(TMessage& Message);

private:
    // Gives the window back without dropping a subclass made after this one.
    void Unhook();

    WNDPROC FObjectInstance = nullptr;
    WNDPROC FDefPluginProc = nullptr;
    bool FSubclassed = false;
    int FSlot = -1;
};
