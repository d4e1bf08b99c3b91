#pragma once

// Loads the built plug-in library the way a browser does and looks up its exports.

#include "plugin/npapi.h"

#include <dlfcn.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

class PluginLibraryHandle
{
public:
    PluginLibraryHandle()
    {
        const char* dir = std::getenv("BREVANT_BIN_DIR");
        path_ = std::string(dir == nullptr ? "." : dir) + "/NPBrevant.so";
        handle_ = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle_ == nullptr)
            throw std::runtime_error(std::string("cannot load plug-in: ") + dlerror());
    }
    ~PluginLibraryHandle() { close(); }
    PluginLibraryHandle(const PluginLibraryHandle&) = delete;
    PluginLibraryHandle& operator=(const PluginLibraryHandle&) = delete;

    template <class F> F symbol(const char* name) const { return reinterpret_cast<F>(dlsym(handle_, name)); }
    void* raw(const char* name) const { return dlsym(handle_, name); }

    NPError getEntryPoints(NPPluginFuncs* f) const
    {
        return symbol<NP_GetEntryPointsFunc>("NP_GetEntryPoints")(f);
    }
    // As a host that called NP_GetEntryPoints first: no plug-in table here.
    NPError initialize(NPNetscapeFuncs* f) const
    {
        return symbol<NP_InitializeFunc>("NP_Initialize")(f, nullptr);
    }
    NPError shutdown() const { return symbol<NP_ShutdownFunc>("NP_Shutdown")(); }

    // Unloads the library; the library's unload hook runs here.
    void close()
    {
        if (handle_ != nullptr) {
            dlclose(handle_);
            handle_ = nullptr;
        }
    }
    // Whether the library is still mapped (dlopen without loading).
    bool stillLoaded() const { return dlopen(path_.c_str(), RTLD_NOW | RTLD_NOLOAD) != nullptr; }

private:
    std::string path_;
    void* handle_ = nullptr;
};
