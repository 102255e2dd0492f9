#include "Vst3Module.h"

#include <dlfcn.h>
#include <sys/utsname.h>

namespace
{
    using ModuleEntryFunction      = bool (*) (void*);
    using ModuleExitFunction       = bool (*)();
    using GetPluginFactoryFunction = Steinberg::IPluginFactory* (PLUGIN_API*)();
}

std::string Vst3Module::libraryPathInBundle (const std::string& bundlePath)
{
    utsname machine {};
    ::uname (&machine);

    auto bundle = bundlePath;

    while (bundle.size() > 1 && bundle.back() == '/')
        bundle.pop_back();

    // find_last_of gives npos without a slash, and npos + 1 is 0
    const auto bundleName = bundle.substr (bundle.find_last_of ('/') + 1);
    const auto moduleName = bundleName.substr (0, bundleName.rfind (".vst3"));

    return bundle + "/Contents/" + machine.machine + "-linux/" + moduleName + ".so";
}

Vst3Module::Vst3Module (const std::string& libraryPath)
{
    // Hosts keep each module's symbols to itself.
    handle = ::dlopen (libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);

    if (handle == nullptr)
    {
        const auto* error = ::dlerror();
        openError = error != nullptr ? error : "dlopen failed";
    }
}

Vst3Module::~Vst3Module()
{
    while (entryCount > 0)
        exit();

    close();
}

void* Vst3Module::findExport (const char* name) const
{
    return handle != nullptr ? ::dlsym (handle, name) : nullptr;
}

bool Vst3Module::enter()
{
    const auto entry = reinterpret_cast<ModuleEntryFunction> (findExport ("ModuleEntry"));

    if (entry == nullptr || ! entry (handle))
        return false;

    ++entryCount;
    return true;
}

bool Vst3Module::exit()
{
    const auto exitFunction = reinterpret_cast<ModuleExitFunction> (findExport ("ModuleExit"));

    if (exitFunction == nullptr || entryCount == 0)
        return false;

    --entryCount;
    return exitFunction();
}

Steinberg::IPtr<Steinberg::IPluginFactory> Vst3Module::getFactory() const
{
    const auto getPluginFactory = reinterpret_cast<GetPluginFactoryFunction> (findExport ("GetPluginFactory"));

    if (getPluginFactory == nullptr)
        return {};

    return Steinberg::owned (getPluginFactory());
}

int Vst3Module::close()
{
    if (handle == nullptr)
        return 0;

    const auto result = ::dlclose (handle);
    handle = nullptr;
    return result;
}
