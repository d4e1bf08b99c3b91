#include "plugin/NPPlugin.h"

#include "plugin/PluginInfo.h"
#include "plugin/PluginLibrary.h"

#include "platform/text/AsciiCase.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <utility>

// ---------------------------------------------------------------- TPlugin

TPlugin::TPlugin(NPP AInstance, TObject* AExtraInfo, const QString& APluginType, std::uint16_t /*AMode*/,
    const QStringList& AParamNames, const QStringList& AParamValues, NPSavedData* /*ASaved*/)
    : FInstance(AInstance)
    , FExtraInfo(AExtraInfo)
    , FPluginType(APluginType)
    , FParamNames(AParamNames)
    , FParamValues(AParamValues)
{ }

TPlugin::~TPlugin() = default;

NPError TPlugin::SetWindow(NPWindow* Window)
{
    HWND h = Window == nullptr ? nullptr : static_cast<HWND>(Window->window);
    if (h != FWindowHandle) {
        DetachWindow();
        FWindowHandle = h;
        // The handle stays only once the instance is attached to it: after a
        // failed attach the browser's next call with the same window tries
        // again instead of reporting success with nothing in the window.
        try {
            AttachWindow();
        } catch (...) {
            FWindowHandle = nullptr;
            throw;
        }
    }
    WindowChanged();
    return NPERR_NO_ERROR;
}

NPError TPlugin::NewStream(const QString&, NPStream*, bool, std::uint16_t*)
{
    return NPERR_NO_ERROR;
}
NPError TPlugin::DestroyStream(NPStream*, NPReason)
{
    return NPERR_NO_ERROR;
}
std::int32_t TPlugin::WriteReady(NPStream*)
{
    return 0;
}
std::int32_t TPlugin::Write(NPStream*, std::int32_t, std::int32_t, void*)
{
    return 0;
}
void TPlugin::StreamAsFile(NPStream*, const QString&) { }
void TPlugin::Print(NPPrint*) { }
void TPlugin::URLNotify(const QString&, NPReason, void*) { }
void* TPlugin::GetJavaClass()
{
    return nullptr;
}

void TPlugin::Register(TPluginClass PluginClass, const std::string& MimeTypes, TObject* ExtraInfo)
{
    std::unique_ptr<TObject> extra(ExtraInfo);
    auto info = std::make_unique<TPluginClassInfo>(MimeTypes, PluginClass, extra.release());
    Plugins().Add(std::move(info));
}

namespace {

std::u16string_view units(const QString& s)
{
    return { reinterpret_cast<const char16_t*>(s.utf16()), static_cast<std::size_t>(s.size()) };
}

} // namespace

bool TPlugin::IsInterested(const QStringList& ARegisteredMimeTypes, const QString& APluginType, std::uint16_t,
    const QStringList&, const QStringList&, NPSavedData*)
{
    if (ARegisteredMimeTypes.isEmpty())
        return true;
    for (const QString& item : ARegisteredMimeTypes) {
        if (item.isEmpty() || brevant::equalIgnoringAsciiCase(units(item), units(APluginType)))
            return true;
    }
    return false;
}

// ------------------------------------------------------- TPluginClassInfo

TPluginClassInfo::TPluginClassInfo(
    const std::string& AMimeTypes, TPluginClass APluginClass, TObject* AExtraInfo)
{
    std::unique_ptr<TObject> extra(AExtraInfo);
    if (APluginClass == nullptr)
        throw std::invalid_argument("NIL plugin class not allowed");
    FMimeTypes = SplitMimeTypes(AMimeTypes);
    FPluginClass = APluginClass;
    FExtraInfo = extra.release();
}

TPluginClassInfo::~TPluginClassInfo()
{
    delete FExtraInfo;
}

QStringList TPluginClassInfo::SplitMimeTypes(const std::string& AMimeTypes)
{
    auto isSeparator = [](char c) { return c == ';' || c == '|'; };
    QStringList items;
    std::size_t i = 0;
    const std::size_t n = AMimeTypes.size();
    while (i < n) {
        while (i < n && isSeparator(AMimeTypes[i]))
            ++i;
        const std::size_t start = i;
        while (i < n && !isSeparator(AMimeTypes[i]))
            ++i;
        items.append(QString::fromUtf8(AMimeTypes.data() + start, static_cast<qsizetype>(i - start)));
    }
    return items;
}

// --------------------------------------------------------------- TPlugins

void TPlugins::Add(std::unique_ptr<TPluginClassInfo> Info)
{
    FItems.push_back(std::move(Info));
}

TPluginClassInfo* TPlugins::Find(const QString& APluginType, std::uint16_t AMode,
    const QStringList& AParamNames, const QStringList& AParamValues, NPSavedData* ASaved) const
{
    for (auto it = FItems.rbegin(); it != FItems.rend(); ++it) {
        if (TPlugin::IsInterested((*it)->MimeTypes(), APluginType, AMode, AParamNames, AParamValues, ASaved))
            return it->get();
    }
    return nullptr;
}

void TPlugins::Clear()
{
    FItems.clear();
}

TPlugins& Plugins()
{
    return brevant::plugin::Registry();
}

// ------------------------------------------------------ the NPP_ functions

namespace {

// Browsers hand over UTF-8 text; a null pointer is an empty string.
QString fromBrowser(const char* text)
{
    return text == nullptr ? QString() : QString::fromUtf8(text);
}

TPlugin* instanceObject(NPP instance)
{
    return instance == nullptr ? nullptr : static_cast<TPlugin*>(instance->pdata);
}

// Kept as the API requires; the browser's table is read only for getvalue.
NPPluginFuncs* gPluginFuncs = nullptr;
NPNetscapeFuncs* gBrowserFuncs = nullptr;

// Whether the browser embeds plug-ins through XEmbed: asked as X11 browsers
// expect to be asked. A browser without getvalue (or a table too short to
// hold it) hosts through the window table.
TWindowKind browserWindowKind([[maybe_unused]] NPP instance)
{
#ifdef _WIN32
    return TWindowKind::Table;
#else
    const NPNetscapeFuncs* b = gBrowserFuncs;
    if (b == nullptr || b->size < offsetof(NPNetscapeFuncs, getvalue) + sizeof b->getvalue
        || b->getvalue == nullptr)
        return TWindowKind::Table;
    // Browsers write one NPBool here, some a whole int: a zeroed int reads both.
    int supports = 0;
    if (b->getvalue(instance, NPNVSupportsXEmbedBool, &supports) != NPERR_NO_ERROR)
        return TWindowKind::Table;
    return supports != 0 ? TWindowKind::X11 : TWindowKind::Table;
#endif
}

NPError NP_LOADDS NPP_New(NPMIMEType pluginType, NPP instance, std::uint16_t mode, std::int16_t argc,
    char* argn[], char* argv[], NPSavedData* saved)
{
    NPError result = NPERR_GENERIC_ERROR;
    try {
        // Nowhere to keep an object for a null instance.
        if (instance == nullptr)
            return NPERR_GENERIC_ERROR;
        QStringList names;
        QStringList values;
        for (int i = 0; i < argc && argn != nullptr; ++i) {
            names.append(fromBrowser(argn[i]));
            values.append(fromBrowser(argv == nullptr ? nullptr : argv[i]));
        }
        const QString type = fromBrowser(pluginType);
        TPluginClassInfo* info = Plugins().Find(type, mode, names, values, saved);
        if (info != nullptr) {
            TPlugin* object
                = info->PluginClass()(instance, info->ExtraInfo(), type, mode, names, values, saved);
            if (object != nullptr) {
                object->SetWindowKind(browserWindowKind(instance));
                instance->pdata = object;
                result = NPERR_NO_ERROR;
            }
        }
    } catch (...) {
        result = NPERR_GENERIC_ERROR;
    }
    return result;
}

NPError NP_LOADDS NPP_Destroy(NPP instance, NPSavedData** /*save*/)
{
    TPlugin* object = instanceObject(instance);
    if (object == nullptr)
        return NPERR_NO_ERROR;
    // The browser may still hold the NPP; never leave it pointing at a freed object.
    instance->pdata = nullptr;
    try {
        delete object;
    } catch (...) {
        return NPERR_GENERIC_ERROR;
    }
    return NPERR_NO_ERROR;
}

NPError NP_LOADDS NPP_SetWindow(NPP instance, NPWindow* window)
{
    try {
        TPlugin* object = instanceObject(instance);
        return object == nullptr ? NPERR_GENERIC_ERROR : object->SetWindow(window);
    } catch (const std::exception& e) {
        // Browsers show no error code of a plug-in: the reason goes where a
        // user starting the browser from a terminal sees it.
        std::fprintf(stderr, "NPBrevant: the plug-in cannot use the browser's window: %s\n", e.what());
        return NPERR_GENERIC_ERROR;
    } catch (...) {
        std::fprintf(stderr, "NPBrevant: the plug-in cannot use the browser's window\n");
        return NPERR_GENERIC_ERROR;
    }
}

NPError NP_LOADDS NPP_NewStream(
    NPP instance, NPMIMEType type, NPStream* stream, NPBool seekable, std::uint16_t* stype)
{
    try {
        TPlugin* object = instanceObject(instance);
        return object == nullptr ? NPERR_GENERIC_ERROR
                                 : object->NewStream(fromBrowser(type), stream, seekable != 0, stype);
    } catch (...) {
        return NPERR_GENERIC_ERROR;
    }
}

NPError NP_LOADDS NPP_DestroyStream(NPP instance, NPStream* stream, NPReason reason)
{
    try {
        TPlugin* object = instanceObject(instance);
        return object == nullptr ? NPERR_GENERIC_ERROR : object->DestroyStream(stream, reason);
    } catch (...) {
        return NPERR_GENERIC_ERROR;
    }
}

void NP_LOADDS NPP_StreamAsFile(NPP instance, NPStream* stream, const char* fname)
{
    try {
        if (TPlugin* object = instanceObject(instance))
            object->StreamAsFile(stream, fromBrowser(fname));
    } catch (...) { }
}

std::int32_t NP_LOADDS NPP_WriteReady(NPP instance, NPStream* stream)
{
    try {
        TPlugin* object = instanceObject(instance);
        return object == nullptr ? 1 : object->WriteReady(stream);
    } catch (...) {
        return 1;
    }
}

std::int32_t NP_LOADDS NPP_Write(
    NPP instance, NPStream* stream, std::int32_t offset, std::int32_t len, void* buffer)
{
    try {
        TPlugin* object = instanceObject(instance);
        return object == nullptr ? 1 : object->Write(stream, offset, len, buffer);
    } catch (...) {
        return 1;
    }
}

void NP_LOADDS NPP_Print(NPP instance, NPPrint* platformPrint)
{
    try {
        if (TPlugin* object = instanceObject(instance))
            object->Print(platformPrint);
    } catch (...) { }
}

void NP_LOADDS NPP_URLNotify(NPP instance, const char* url, NPReason reason, void* notifyData)
{
    try {
        if (TPlugin* object = instanceObject(instance))
            object->URLNotify(fromBrowser(url), reason, notifyData);
    } catch (...) { }
}

#ifndef _WIN32
// Texts the browser may ask for before any instance exists, and per instance.
NPError pluginText(NPPVariable variable, void* value)
{
    switch (variable) {
    case NPPVpluginNameString:
        *static_cast<const char**>(value) = BREVANT_FILE_OPEN_NAME;
        return NPERR_NO_ERROR;
    case NPPVpluginDescriptionString:
        *static_cast<const char**>(value) = BREVANT_FILE_DESCRIPTION;
        return NPERR_NO_ERROR;
    default:
        return NPERR_INVALID_PARAM;
    }
}

NPError NP_LOADDS NPP_GetValue(NPP instance, NPPVariable variable, void* value)
{
    if (value == nullptr)
        return NPERR_INVALID_PARAM;
    if (variable != NPPVpluginNeedsXEmbed)
        return pluginText(variable, value);
    TPlugin* object = instanceObject(instance);
    if (object == nullptr)
        return NPERR_INVALID_INSTANCE_ERROR;
    // One byte, as browsers read it.
    *static_cast<NPBool*>(value) = object->WindowKind() == TWindowKind::X11 ? 1 : 0;
    return NPERR_NO_ERROR;
}
#endif

} // namespace

// ------------------------------------------------------------- the exports

NP_EXPORT(NPError) NP_GetEntryPoints(NPPluginFuncs* pFuncs)
{
    if (pFuncs == nullptr)
        return NPERR_INVALID_FUNCTABLE_ERROR;
    pFuncs->version = (NP_VERSION_MAJOR << 8) | NP_VERSION_MINOR;
    pFuncs->newp = NPP_New;
    pFuncs->destroy = NPP_Destroy;
    pFuncs->setwindow = NPP_SetWindow;
    pFuncs->newstream = NPP_NewStream;
    pFuncs->destroystream = NPP_DestroyStream;
    pFuncs->asfile = NPP_StreamAsFile;
    pFuncs->writeready = NPP_WriteReady;
    pFuncs->write = NPP_Write;
    pFuncs->print = NPP_Print;
    gPluginFuncs = pFuncs;
    return NPERR_NO_ERROR;
}

#ifdef _WIN32
NP_EXPORT(NPError) NP_Initialize(NPNetscapeFuncs* bFuncs)
{
    if (bFuncs == nullptr)
        return NPERR_INVALID_FUNCTABLE_ERROR;
#else
NP_EXPORT(NPError) NP_Initialize(NPNetscapeFuncs* bFuncs, NPPluginFuncs* pFuncs)
{
    if (bFuncs == nullptr)
        return NPERR_INVALID_FUNCTABLE_ERROR;
    if (pFuncs != nullptr) {
        if (NPError e = NP_GetEntryPoints(pFuncs); e != NPERR_NO_ERROR)
            return e;
    }
#endif
    gBrowserFuncs = bFuncs;
    const int major = bFuncs->version >> 8;
    const int minor = bFuncs->version & 0xFF;
    if (major > NP_VERSION_MAJOR)
        return NPERR_INCOMPATIBLE_VERSION_ERROR;
    if (gPluginFuncs != nullptr) {
        if (minor >= NPVERS_HAS_NOTIFICATION)
            gPluginFuncs->urlnotify = NPP_URLNotify;
        if (minor >= NPVERS_HAS_LIVECONNECT)
            gPluginFuncs->javaClass = nullptr;
#ifndef _WIN32
        // X11 browsers ask through it whether the plug-in embeds through XEmbed.
        if (gPluginFuncs->size >= offsetof(NPPluginFuncs, getvalue) + sizeof gPluginFuncs->getvalue)
            gPluginFuncs->getvalue = NPP_GetValue;
#endif
    }
    return NPERR_NO_ERROR;
}

NP_EXPORT(NPError) NP_Shutdown()
{
    gBrowserFuncs = nullptr;
    return NPERR_NO_ERROR;
}

#ifndef _WIN32
NP_EXPORT(const char*) NP_GetMIMEDescription()
{
    return BREVANT_MIME_DESCRIPTION;
}

NP_EXPORT(NPError) NP_GetValue(void*, NPPVariable variable, void* value)
{
    if (value == nullptr)
        return NPERR_INVALID_PARAM;
    return pluginText(variable, value);
}
#endif
