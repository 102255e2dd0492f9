/*
 * Tests whether a path is a VST3 bundle whose module loads, going from cheap file checks to dlopen
 * and a symbol look-up and stopping at the first failure with a message for the user. The module
 * stays loaded until the BundleCheck is destroyed.
 */
#include "BundleCheck.h"

#include <dlfcn.h>
#include <sys/utsname.h>

// dlopen counts its opens, so this gives up only the reference taken by check().
BundleCheck::~BundleCheck()
{
    if (moduleHandle != nullptr)
        dlclose (moduleHandle);
}

juce::File BundleCheck::getModuleFile (const juce::File& bundle)
{
    // The folder name JUCE's loader uses: the kernel's machine name plus "-linux".
    struct utsname names {};
    // On a machine named x86_64, Name.vst3 gives Contents/x86_64-linux/Name.so.
    const juce::String machine = uname (&names) == 0 ? names.machine : "x86_64";

    return bundle.getChildFile ("Contents")
                 .getChildFile (machine + "-linux")
                 .getChildFile (bundle.getFileNameWithoutExtension() + ".so");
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

    // The same flags as JUCE's DynamicLibrary, so both opens share one handle.
    moduleHandle = dlopen (module.getFullPathName().toRawUTF8(), RTLD_LOCAL | RTLD_NOW);

    if (moduleHandle == nullptr)
    {
        // dlerror() clears its message once read, so the text is copied straight away.
        const juce::String reason (dlerror());
        return juce::Result::fail ("cannot load the plug-in's module: " + reason);
    }

    // The handle is kept on this failure too; the destructor closes it.
    if (dlsym (moduleHandle, "GetPluginFactory") == nullptr)
        return juce::Result::fail ("not a VST3 module, it exports no GetPluginFactory: " + module.getFullPathName());

    return juce::Result::ok();
}
