/*
 * Tests in order that a path is an existing .vst3 folder, that it holds the module file for this
 * machine, that the module loads, and that it exports the VST3 entry point. The first step that
 * fails ends the check with its own message. The raw module handle is kept in the object and given
 * back to the system by the destructor, even when only the last step failed.
 */
#include "BundleCheck.h"

#if JUCE_WINDOWS
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <dlfcn.h>
#include <sys/utsname.h>
#endif

namespace
{
    /** Opens the module as JUCE's loader does; nullptr and a reason on failure. */
    void* openModule (const juce::File& module, juce::String& reason)
    {
#if JUCE_WINDOWS
        auto* handle = (void*) ::LoadLibraryW (module.getFullPathName().toWideCharPointer());

        if (handle == nullptr)
            reason = "LoadLibrary failed with error " + juce::String ((int) ::GetLastError());
#else
        // The same flags as JUCE's DynamicLibrary, so both opens share one handle.
        auto* handle = dlopen (module.getFullPathName().toRawUTF8(), RTLD_LOCAL | RTLD_NOW);

        // Read straight after the failure, since dlerror() describes only the most recent one.
        if (handle == nullptr)
            reason = dlerror();
#endif

        return handle;
    }

    bool exportsFactory (void* handle)
    {
#if JUCE_WINDOWS
        return ::GetProcAddress ((HMODULE) handle, "GetPluginFactory") != nullptr;
#else
        return dlsym (handle, "GetPluginFactory") != nullptr;
#endif
    }
}

BundleCheck::~BundleCheck()
{
    // Null when check() never got as far as a successful open.
    if (moduleHandle == nullptr)
        return;

#if JUCE_WINDOWS
    ::FreeLibrary ((HMODULE) moduleHandle);
#else
    dlclose (moduleHandle);
#endif
}

juce::File BundleCheck::getModuleFile (const juce::File& bundle)
{
#if JUCE_WINDOWS
    // 64-bit Windows: NAME.vst3/Contents/x86_64-win/NAME.vst3, a DLL.
    return bundle.getChildFile ("Contents").getChildFile ("x86_64-win").getChildFile (bundle.getFileName());
#else
    // The folder name JUCE's loader uses: the kernel's machine name plus "-linux".
    struct utsname names {};
    // An x86-64 kernel reports x86_64, giving Contents/x86_64-linux/NAME.so; the same name stands
    // in when uname() fails.
    const juce::String machine = uname (&names) == 0 ? names.machine : "x86_64";

    return bundle.getChildFile ("Contents")
        .getChildFile (machine + "-linux")
        .getChildFile (bundle.getFileNameWithoutExtension() + ".so");
#endif
}

juce::Result BundleCheck::check (const juce::File& bundle)
{
    const auto path = bundle.getFullPathName();

    if (! bundle.exists())
        return juce::Result::fail ("plug-in not found: " + path);

    if (! bundle.hasFileExtension (".vst3") || ! bundle.isDirectory())
        return juce::Result::fail ("not a VST3 bundle (a folder NAME.vst3): " + path);

    const auto module = getModuleFile (bundle);

    if (! module.existsAsFile())
        return juce::Result::fail ("not a VST3 bundle, it has no " + module.getRelativePathFrom (bundle) + ": " + path);

    juce::String reason;
    // Stored before the export test, so that the destructor also closes a module that loads but
    // turns out not to be VST3.
    moduleHandle = openModule (module, reason);

    if (moduleHandle == nullptr)
        return juce::Result::fail ("cannot load the plug-in's module: " + reason);

    if (! exportsFactory (moduleHandle))
        return juce::Result::fail ("not a VST3 module, it exports no GetPluginFactory: " + module.getFullPathName());

    return juce::Result::ok();
}
