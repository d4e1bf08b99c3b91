#pragma once

// The records, codes and function tables of the Netscape Plugin API, declared
// from the API's published field lists. Only what this library and its host
// use is declared; the tables keep the published layout up to the last slot
// either side touches, so a browser's larger table is read correctly.

#include <cstdint>

#ifdef _WIN32
#define NP_LOADDS __stdcall
#else
#define NP_LOADDS
#endif

using NPError = std::int16_t;
using NPReason = std::int16_t;
using NPBool = unsigned char;
using NPMIMEType = char*;

constexpr int NP_VERSION_MAJOR = 0;
constexpr int NP_VERSION_MINOR = 9;

// Minor versions from which a table holds the slot named.
constexpr int NPVERS_HAS_STREAMOUTPUT = 8;
constexpr int NPVERS_HAS_NOTIFICATION = 9;
constexpr int NPVERS_HAS_LIVECONNECT = 9;

constexpr NPError NPERR_NO_ERROR = 0;
constexpr NPError NPERR_GENERIC_ERROR = 1;
constexpr NPError NPERR_INVALID_INSTANCE_ERROR = 2;
constexpr NPError NPERR_INVALID_FUNCTABLE_ERROR = 3;
constexpr NPError NPERR_MODULE_LOAD_FAILED_ERROR = 4;
constexpr NPError NPERR_OUT_OF_MEMORY_ERROR = 5;
constexpr NPError NPERR_INVALID_PLUGIN_ERROR = 6;
constexpr NPError NPERR_INVALID_PLUGIN_DIR_ERROR = 7;
constexpr NPError NPERR_INCOMPATIBLE_VERSION_ERROR = 8;
constexpr NPError NPERR_INVALID_PARAM = 9;
constexpr NPError NPERR_INVALID_URL = 10;
constexpr NPError NPERR_FILE_NOT_FOUND = 11;
constexpr NPError NPERR_NO_DATA = 12;
constexpr NPError NPERR_STREAM_NOT_SEEKABLE = 13;

constexpr NPReason NPRES_DONE = 0;
constexpr NPReason NPRES_NETWORK_ERR = 1;
constexpr NPReason NPRES_USER_BREAK = 2;

// Instance modes.
constexpr std::uint16_t NP_EMBED = 1;
constexpr std::uint16_t NP_FULL = 2;

// Stream types.
constexpr std::uint16_t NP_NORMAL = 1;
constexpr std::uint16_t NP_SEEK = 2;
constexpr std::uint16_t NP_ASFILE = 3;
constexpr std::uint16_t NP_ASFILEONLY = 4;

struct NPP_t
{
    void* pdata; // the plug-in's instance object
    void* ndata; // the browser's
};
using NPP = NPP_t*;

struct NPRect
{
    std::uint16_t top;
    std::uint16_t left;
    std::uint16_t bottom;
    std::uint16_t right;
};

enum NPWindowType { NPWindowTypeWindow = 1, NPWindowTypeDrawable };

struct NPWindow
{
    void* window; // the native window handle
    std::int32_t x;
    std::int32_t y;
    std::uint32_t width;
    std::uint32_t height;
    NPRect clipRect;
#ifndef _WIN32
    void* ws_info;
#endif
    NPWindowType type;
};

struct NPStream
{
    void* pdata;
    void* ndata;
    const char* url;
    std::uint32_t end;
    std::uint32_t lastmodified;
    void* notifyData;
    const char* headers;
};

struct NPSavedData
{
    std::int32_t len;
    void* buf;
};

struct NPFullPrint
{
    NPBool pluginPrinted;
    NPBool printOne;
    void* platformPrint;
};

struct NPEmbedPrint
{
    NPWindow window;
    void* platformPrint;
};

struct NPPrint
{
    std::uint16_t mode; // NP_FULL or NP_EMBED
    union {
        NPFullPrint fullPrint;
        NPEmbedPrint embedPrint;
    } print;
};

enum NPPVariable {
    NPPVpluginNameString = 1,
    NPPVpluginDescriptionString,
    NPPVpluginWindowBool,
    NPPVpluginTransparentBool,
    NPPVjavaClass,
    NPPVpluginWindowSize,
    NPPVpluginTimerInterval,
    // Asked by X11 browsers before the first window: true makes NPWindow.window
    // an X window of the browser (an XEmbed socket) for the plug-in to embed into.
    NPPVpluginNeedsXEmbed = 14,
};

enum NPNVariable {
    NPNVxDisplay = 1,
    NPNVxtAppContext,
    NPNVnetscapeWindow,
    NPNVjavascriptEnabledBool,
    NPNVasdEnabledBool,
    NPNVisOfflineBool,
    // True when the browser can give a plug-in an XEmbed socket.
    NPNVSupportsXEmbedBool = 14,
};

// NPWindow.ws_info of X11 browsers. The display is an Xlib Display*; a host
// without Xlib leaves it null.
constexpr std::int32_t NP_SETWINDOW = 1;
struct NPSetWindowCallbackStruct
{
    std::int32_t type;
    void* display;
    void* visual;
    unsigned long colormap;
    unsigned int depth;
};

// Plug-in side: the functions the browser calls on an instance.
using NPP_NewProcPtr = NPError(NP_LOADDS*)(NPMIMEType pluginType, NPP instance, std::uint16_t mode,
    std::int16_t argc, char* argn[], char* argv[], NPSavedData* saved);
using NPP_DestroyProcPtr = NPError(NP_LOADDS*)(NPP instance, NPSavedData** save);
using NPP_SetWindowProcPtr = NPError(NP_LOADDS*)(NPP instance, NPWindow* window);
using NPP_NewStreamProcPtr = NPError(NP_LOADDS*)(
    NPP instance, NPMIMEType type, NPStream* stream, NPBool seekable, std::uint16_t* stype);
using NPP_DestroyStreamProcPtr = NPError(NP_LOADDS*)(NPP instance, NPStream* stream, NPReason reason);
using NPP_StreamAsFileProcPtr = void(NP_LOADDS*)(NPP instance, NPStream* stream, const char* fname);
using NPP_WriteReadyProcPtr = std::int32_t(NP_LOADDS*)(NPP instance, NPStream* stream);
using NPP_WriteProcPtr = std::int32_t(NP_LOADDS*)(
    NPP instance, NPStream* stream, std::int32_t offset, std::int32_t len, void* buffer);
using NPP_PrintProcPtr = void(NP_LOADDS*)(NPP instance, NPPrint* platformPrint);
using NPP_HandleEventProcPtr = std::int16_t(NP_LOADDS*)(NPP instance, void* event);
using NPP_URLNotifyProcPtr
    = void(NP_LOADDS*)(NPP instance, const char* url, NPReason reason, void* notifyData);
using NPP_GetValueProcPtr = NPError(NP_LOADDS*)(NPP instance, NPPVariable variable, void* value);
using NPP_SetValueProcPtr = NPError(NP_LOADDS*)(NPP instance, NPNVariable variable, void* value);

struct NPPluginFuncs
{
    std::uint16_t size;
    std::uint16_t version;
    NPP_NewProcPtr newp;
    NPP_DestroyProcPtr destroy;
    NPP_SetWindowProcPtr setwindow;
    NPP_NewStreamProcPtr newstream;
    NPP_DestroyStreamProcPtr destroystream;
    NPP_StreamAsFileProcPtr asfile;
    NPP_WriteReadyProcPtr writeready;
    NPP_WriteProcPtr write;
    NPP_PrintProcPtr print;
    NPP_HandleEventProcPtr event;
    NPP_URLNotifyProcPtr urlnotify;
    void* javaClass;
    NPP_GetValueProcPtr getvalue;
    NPP_SetValueProcPtr setvalue;
};

// Browser side: the functions a plug-in may call. This library calls only
// getvalue, to learn whether an X11 browser embeds through XEmbed.
using NPN_GetURLProcPtr = NPError(NP_LOADDS*)(NPP instance, const char* url, const char* window);
using NPN_PostURLProcPtr = NPError(NP_LOADDS*)(
    NPP instance, const char* url, const char* window, std::uint32_t len, const char* buf, NPBool file);
using NPN_RequestReadProcPtr = NPError(NP_LOADDS*)(NPStream* stream, void* rangeList);
using NPN_NewStreamProcPtr
    = NPError(NP_LOADDS*)(NPP instance, NPMIMEType type, const char* window, NPStream** stream);
using NPN_WriteProcPtr
    = std::int32_t(NP_LOADDS*)(NPP instance, NPStream* stream, std::int32_t len, void* buffer);
using NPN_DestroyStreamProcPtr = NPError(NP_LOADDS*)(NPP instance, NPStream* stream, NPReason reason);
using NPN_StatusProcPtr = void(NP_LOADDS*)(NPP instance, const char* message);
using NPN_UserAgentProcPtr = const char*(NP_LOADDS*)(NPP instance);
using NPN_MemAllocProcPtr = void*(NP_LOADDS*)(std::uint32_t size);
using NPN_MemFreeProcPtr = void(NP_LOADDS*)(void* ptr);
using NPN_MemFlushProcPtr = std::uint32_t(NP_LOADDS*)(std::uint32_t size);
using NPN_ReloadPluginsProcPtr = void(NP_LOADDS*)(NPBool reloadPages);
using NPN_GetJavaEnvProcPtr = void*(NP_LOADDS*)();
using NPN_GetJavaPeerProcPtr = void*(NP_LOADDS*)(NPP instance);
using NPN_GetURLNotifyProcPtr
    = NPError(NP_LOADDS*)(NPP instance, const char* url, const char* window, void* notifyData);
using NPN_PostURLNotifyProcPtr = NPError(NP_LOADDS*)(NPP instance, const char* url, const char* window,
    std::uint32_t len, const char* buf, NPBool file, void* notifyData);
using NPN_GetValueProcPtr = NPError(NP_LOADDS*)(NPP instance, NPNVariable variable, void* value);
using NPN_SetValueProcPtr = NPError(NP_LOADDS*)(NPP instance, NPPVariable variable, void* value);
using NPN_InvalidateRectProcPtr = void(NP_LOADDS*)(NPP instance, NPRect* rect);
using NPN_InvalidateRegionProcPtr = void(NP_LOADDS*)(NPP instance, void* region);
using NPN_ForceRedrawProcPtr = void(NP_LOADDS*)(NPP instance);

struct NPNetscapeFuncs
{
    std::uint16_t size;
    std::uint16_t version; // major in the high byte, minor in the low byte
    NPN_GetURLProcPtr geturl;
    NPN_PostURLProcPtr posturl;
    NPN_RequestReadProcPtr requestread;
    NPN_NewStreamProcPtr newstream;
    NPN_WriteProcPtr write;
    NPN_DestroyStreamProcPtr destroystream;
    NPN_StatusProcPtr status;
    NPN_UserAgentProcPtr uagent;
    NPN_MemAllocProcPtr memalloc;
    NPN_MemFreeProcPtr memfree;
    NPN_MemFlushProcPtr memflush;
    NPN_ReloadPluginsProcPtr reloadplugins;
    NPN_GetJavaEnvProcPtr getJavaEnv;
    NPN_GetJavaPeerProcPtr getJavaPeer;
    NPN_GetURLNotifyProcPtr geturlnotify;
    NPN_PostURLNotifyProcPtr posturlnotify;
    NPN_GetValueProcPtr getvalue;
    NPN_SetValueProcPtr setvalue;
    NPN_InvalidateRectProcPtr invalidaterect;
    NPN_InvalidateRegionProcPtr invalidateregion;
    NPN_ForceRedrawProcPtr forceredraw;
};

// The library's exports, as a host looks them up by name.
using NP_GetEntryPointsFunc = NPError(NP_LOADDS*)(NPPluginFuncs* pFuncs);
#ifdef _WIN32
using NP_InitializeFunc = NPError(NP_LOADDS*)(NPNetscapeFuncs* bFuncs);
#else
// Linux browsers call no NP_GetEntryPoints: they hand the plug-in's table to
// NP_Initialize as a second argument. A host that called NP_GetEntryPoints
// passes null.
using NP_InitializeFunc = NPError(NP_LOADDS*)(NPNetscapeFuncs* bFuncs, NPPluginFuncs* pFuncs);
#endif
using NP_ShutdownFunc = NPError(NP_LOADDS*)();
using NP_GetMIMEDescriptionFunc = const char*(NP_LOADDS*)();
using NP_GetValueFunc = NPError(NP_LOADDS*)(void* future, NPPVariable variable, void* value);
