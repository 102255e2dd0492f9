#pragma once

#include <juce_core/juce_core.h>

/** Looks at an LV2 bundle before JUCE's LV2 hosting is asked to load it: a folder NAME.lv2 whose
    manifest.ttl declares one plug-in, by its URI.

    JUCE's hosting knows plug-ins by URI only and also loads every bundle in the usual LV2 folders
    (~/.lv2, /usr/lib/lv2, /usr/local/lib/lv2) and LV2_PATH. A second bundle with the same URI
    there (an installed release of this plug-in) could be the one loaded instead of the bundle
    asked for, so it is refused with a message naming it. Message thread.
*/
namespace Lv2BundleCheck
{
    /** Whether the path names an LV2 bundle (a folder NAME.lv2) rather than a VST3 one. */
    bool isLv2Bundle (const juce::File& bundle);

    /** Checks the bundle and sets uri to its plug-in's URI. */
    juce::Result check (const juce::File& bundle, juce::String& uri);
}
