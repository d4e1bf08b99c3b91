#pragma once

// The plug-in instance base class, the registry of plug-in classes by MIME
// type and the library's NPAPI entry points.

#include "platform/window/Window.h"
#include "plugin/npapi.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Root of the objects the registry holds as extra information.
class TObject
{
public:
    TObject() = default;
    TObject(const TObject&) = delete;
    TObject& operator=(const TObject&) = delete;
    virtual ~TObject() = default;
};

class TPlugin;

// What the window handle of NPP_SetWindow is: an entry of the window table
// (Windows, and hosts that use the table), or the id of an X11 window that a
// browser embedding through XEmbed passes.
enum class TWindowKind { Table, X11 };

// A class reference of TPlugin: makes an instance of one registered class.
using TPluginClass
    = TPlugin* (*)(NPP AInstance, TObject* AExtraInfo, const QString& APluginType, std::uint16_t AMode,
        const QStringList& AParamNames, const QStringList& AParamValues, NPSavedData* ASaved);

template <class P>
TPlugin* PluginFactory(NPP AInstance, TObject* AExtraInfo, const QString& APluginType, std::uint16_t AMode,
    const QStringList& AParamNames, const QStringList& AParamValues, NPSavedData* ASaved)
{
    return new P(AInstance, AExtraInfo, APluginType, AMode, AParamNames, AParamValues, ASaved);
}

// One plug-in instance per embedded object. Each NPP_ call of the browser
// becomes one virtual operation; the window hooks let descendants react to
// the window the browser supplies.
class TPlugin : public TObject
{
public:
    TPlugin(NPP AInstance, TObject* AExtraInfo, const QString& APluginType, std::uint16_t AMode,
        const QStringList& AParamNames, const QStringList& AParamValues, NPSavedData* ASaved);
    ~TPlugin() override;

    NPP Instance() const { return FInstance; }
    HWND WindowHandle() const { return FWindowHandle; }
    // Lent by the registry; never freed here.
    TObject* ExtraInfo() const { return FExtraInfo; }
    const QString& PluginType() const { return FPluginType; }
    const QStringList& ParamNames() const { return FParamNames; }
    const QStringList& ParamValues() const { return FParamValues; }
    // Decided once, when the instance is made, from what the browser offers.
    TWindowKind WindowKind() const { return FWindowKind; }
    void SetWindowKind(TWindowKind Kind) { FWindowKind = Kind; }

    virtual NPError SetWindow(NPWindow* Window);
    virtual NPError NewStream(const QString& MimeType, NPStream* Stream, bool Seekable, std::uint16_t* SType);
    virtual NPError DestroyStream(NPStream* Stream, NPReason Reason);
    virtual std::int32_t WriteReady(NPStream* Stream);
    virtual std::int32_t Write(NPStream* Stream, std::int32_t Offset, std::int32_t Len, void* Buffer);
    virtual void StreamAsFile(NPStream* Stream, const QString& FName);
    virtual void Print(NPPrint* PlatformPrint);
    virtual void URLNotify(const QString& URL, NPReason Reason, void* NotifyData);
    virtual void* GetJavaClass();

    // Appends a registration of PluginClass for MimeTypes (';' or '|'
    // separated; empty accepts every type). The registry owns ExtraInfo from
    // here on, also when the registration fails.
    static void Register(TPluginClass PluginClass, const std::string& MimeTypes, TObject* ExtraInfo);
    template <class P> static void Register(const std::string& MimeTypes, TObject* ExtraInfo)
    {
        Register(&PluginFactory<P>, MimeTypes, ExtraInfo);
    }

    // One rule for every class: an empty list or an empty item accepts every
    // type, otherwise a type equal to an item ignoring ASCII letter case.
    static bool IsInterested(const QStringList& ARegisteredMimeTypes, const QString& APluginType,
        std::uint16_t AMode, const QStringList& AParamNames, const QStringList& AParamValues,
        NPSavedData* ASaved);

protected:
    virtual void DetachWindow() { }
    virtual void AttachWindow() { }
    virtual void WindowChanged() { }

private:
    NPP FInstance;
    HWND FWindowHandle = nullptr;
    TWindowKind FWindowKind = TWindowKind::Table;
    TObject* FExtraInfo;
    QString FPluginType;
    QStringList FParamNames;
    QStringList FParamValues;
};

// One registration: the MIME types, the class, and extra information for it.
class TPluginClassInfo : public TObject
{
public:
    // Throws std::invalid_argument("NIL plugin class not allowed") for a null class.
    TPluginClassInfo(const std::string& AMimeTypes, TPluginClass APluginClass, TObject* AExtraInfo);
    ~TPluginClassInfo() override;

    const QStringList& MimeTypes() const { return FMimeTypes; }
    TPluginClass PluginClass() const { return FPluginClass; }
    TObject* ExtraInfo() const { return FExtraInfo; }

    // Splits on ';' and '|'. Runs of separators before an item yield nothing;
    // a text ending in a separator yields a final empty item.
    static QStringList SplitMimeTypes(const std::string& AMimeTypes);

private:
    QStringList FMimeTypes;
    TPluginClass FPluginClass = nullptr;
    TObject* FExtraInfo = nullptr;
};

// The registry: registrations in the order made; owns them.
class TPlugins
{
public:
    void Add(std::unique_ptr<TPluginClassInfo> Info);
    // The last registered entry whose MIME types accept APluginType, or null.
    TPluginClassInfo* Find(const QString& APluginType, std::uint16_t AMode, const QStringList& AParamNames,
        const QStringList& AParamValues, NPSavedData* ASaved) const;
    int Count() const { return static_cast<int>(FItems.size()); }
    TPluginClassInfo* Item(int Index) const { return FItems.at(static_cast<std::size_t>(Index)).get(); }
    void Clear();

private:
    std::vector<std::unique_ptr<TPluginClassInfo>> FItems;
};

// The library's registry, made on first use (registrations run while the
// library loads, in no fixed order) and freed when the library unloads.
TPlugins& Plugins();

#ifdef _WIN32
#define NP_EXPORT(type) extern "C" __declspec(dllexport) type NP_LOADDS
#else
#define NP_EXPORT(type) extern "C" __attribute__((visibility("default"))) type NP_LOADDS
#endif

NP_EXPORT(NPError) NP_GetEntryPoints(NPPluginFuncs* pFuncs);
#ifdef _WIN32
NP_EXPORT(NPError) NP_Initialize(NPNetscapeFuncs* bFuncs);
#else
// pFuncs: the plug-in's table, which Linux browsers pass here instead of
// calling NP_GetEntryPoints; null after NP_GetEntryPoints.
NP_EXPORT(NPError) NP_Initialize(NPNetscapeFuncs* bFuncs, NPPluginFuncs* pFuncs = nullptr);
#endif
NP_EXPORT(NPError) NP_Shutdown();
#ifndef _WIN32
// How NPAPI hosts on Linux learn the plug-in's type and name without an instance.
NP_EXPORT(const char*) NP_GetMIMEDescription();
NP_EXPORT(NPError) NP_GetValue(void* future, NPPVariable variable, void* value);
#endif
