/*
 * Loads a VST3 module's library, looks up its exported functions by name and calls them in a
 * host's order: open, enter, get the factory, exit, close. The handle and the count of successful
 * entries carry the state between these steps. Windows and the other platforms differ in the
 * loader calls, the export names and the entry function's signature, while the counting and the
 * teardown are shared.
 */
#include "Vst3Module.h"

#if defined(_WIN32)
#include "Utf8Paths.h"
#include <windows.h>
#else
#include <dlfcn.h>
#include <sys/utsname.h>
#endif

namespace
{
#if defined(_WIN32)
    using ModuleEntryFunction = bool (*)();
#else
    using ModuleEntryFunction = bool (*) (void*);
#endif
    using ModuleExitFunction = bool (*)();
    using GetPluginFactoryFunction = Steinberg::IPluginFactory*(PLUGIN_API*) ();

    std::string withoutTrailingSeparators (std::string path)
    {
        // The size check keeps a lone "/" from becoming an empty path.
        while (path.size() > 1 && (path.back() == '/' || path.back() == '\\'))
            path.pop_back();

        return path;
    }
}

std::string Vst3Module::libraryPathInBundle (const std::string& bundlePath)
{
    const auto bundle = withoutTrailingSeparators (bundlePath);

    // find_last_of gives npos without a separator, and npos + 1 is 0
    const auto bundleName = bundle.substr (bundle.find_last_of ("/\\") + 1);
    // Without ".vst3" in the name, rfind gives npos and substr keeps the whole name.
    const auto moduleName = bundleName.substr (0, bundleName.rfind (".vst3"));

#if defined(_WIN32)
    return bundle + "/Contents/x86_64-win/" + moduleName + ".vst3";
#else
    // The folder is named after the running machine's architecture: on x86_64, "/a/Foo.vst3/"
    // becomes "/a/Foo.vst3/Contents/x86_64-linux/Foo.so".
    utsname machine {};
    ::uname (&machine);

    return bundle + "/Contents/" + machine.machine + "-linux/" + moduleName + ".so";
#endif
}

const char* Vst3Module::entryName()
{
#if defined(_WIN32)
    return "InitDll";
#else
    return "ModuleEntry";
#endif
}

const char* Vst3Module::exitName()
{
#if defined(_WIN32)
    return "ExitDll";
#else
    return "ModuleExit";
#endif
}

#if defined(_WIN32)
Vst3Module::Vst3Module (const std::string& libraryPath)
{
    handle = ::LoadLibraryW (utf8ToWide (libraryPath).c_str());

    if (handle == nullptr)
        openError = "LoadLibrary failed with error " + std::to_string (::GetLastError());
}

bool Vst3Module::isStillLoaded (const std::string& libraryPath)
{
    // GetModuleHandleW does not raise the module's reference count, so there is nothing to release
    // here.
    return ::GetModuleHandleW (utf8ToWide (libraryPath).c_str()) != nullptr;
}

void* Vst3Module::findExport (const char* name) const
{
    return handle != nullptr ? reinterpret_cast<void*> (::GetProcAddress (static_cast<HMODULE> (handle), name))
                             : nullptr;
}
#else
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

bool Vst3Module::isStillLoaded (const std::string& libraryPath)
{
    // RTLD_NOLOAD yields a handle only if the library is already loaded, but that handle adds a
    // reference. Without the dlclose below, the check itself would keep the library loaded.
    auto* stillMapped = ::dlopen (libraryPath.c_str(), RTLD_NOW | RTLD_NOLOAD);

    if (stillMapped == nullptr)
        return false;

    ::dlclose (stillMapped);
    return true;
}

void* Vst3Module::findExport (const char* name) const { return handle != nullptr ? ::dlsym (handle, name) : nullptr; }
#endif

Vst3Module::~Vst3Module()
{
    // Exits come before close, because exit() looks up its function through the handle that
    // close() clears.
    while (entryCount > 0)
        exit();

    close();
}

bool Vst3Module::enter()
{
    const auto entry = reinterpret_cast<ModuleEntryFunction> (findExport (entryName()));

#if defined(_WIN32)
    if (entry == nullptr || ! entry())
        return false;
#else
    if (entry == nullptr || ! entry (handle))
        return false;
#endif

    // Only a successful entry is counted, so a failed one calls for no exit.
    ++entryCount;
    return true;
}

bool Vst3Module::exit()
{
    const auto exitFunction = reinterpret_cast<ModuleExitFunction> (findExport (exitName()));

    if (exitFunction == nullptr || entryCount == 0)
        return false;

    // The count drops before the call, so an exit function that returns false still uses up its
    // entry.
    --entryCount;
    return exitFunction();
}

Steinberg::IPtr<Steinberg::IPluginFactory> Vst3Module::getFactory() const
{
    const auto getPluginFactory = reinterpret_cast<GetPluginFactoryFunction> (findExport ("GetPluginFactory"));

    if (getPluginFactory == nullptr)
        return {};

    // owned() adopts the reference that GetPluginFactory returns without adding one; a null
    // factory gives an empty pointer.
    return Steinberg::owned (getPluginFactory());
}

int Vst3Module::close()
{
    if (handle == nullptr)
        return 0;

#if defined(_WIN32)
    // FreeLibrary returns nonzero on success, the reverse of dlclose, so its result is mapped to 0
    // for success.
    const auto result = ::FreeLibrary (static_cast<HMODULE> (handle)) ? 0 : -1;
#else
    const auto result = ::dlclose (handle);
#endif
    // The handle is cleared even when closing fails, so a second close(), such as the
    // destructor's, does nothing and returns 0.
    handle = nullptr;
    return result;
}
