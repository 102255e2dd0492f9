#pragma once

#include <juce_core/juce_core.h>

/** Looks at a VST3 bundle before JUCE is asked to load it, so that a wrong path or a broken
    module gives one clear message instead of a failed load (and, in debug builds, JUCE's
    assertion output).

    Linux layout: NAME.vst3/Contents/<machine>-linux/NAME.so, exporting GetPluginFactory;
    on 64-bit Windows NAME.vst3/Contents/x86_64-win/NAME.vst3, a DLL exporting the same.
    Message thread.
*/
class BundleCheck
{
public:
    BundleCheck() = default;
    ~BundleCheck();

    /** Checks the bundle's layout and opens its module. On success the module stays open until
        this object is destroyed, so JUCE's later load shares the same handle rather than running
        the module's start-up code a second time.
    */
    juce::Result check (const juce::File& bundle);

    /** The module's shared library inside the bundle, for this machine. */
    static juce::File getModuleFile (const juce::File& bundle);

private:
    void* moduleHandle = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BundleCheck)
};
