// Load and unload of the plug-in library: the registry exists from load (the
// form units register into it while the library loads) until unload, when it
// is freed together with the forms the application side owns.

#include "plugin/NPPlugin.h"
#include "plugin/PluginLibrary.h"

#ifdef _WIN32
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH)
        Plugins();
    else if (reason == DLL_PROCESS_DETACH)
        brevant::plugin::Unload();
    return TRUE;
}
#else
__attribute__((constructor)) static void brevantLibraryLoad()
{
    Plugins();
}

// Runs before the library's static objects are destroyed, so the forms'
// destructors still find everything they use.
__attribute__((destructor)) static void brevantLibraryUnload()
{
    brevant::plugin::Unload();
}
#endif
