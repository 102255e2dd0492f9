#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>

/** Points every link that processors build from now on at a test listener's port instead of the
    desktop application's, for as long as it exists.
*/
struct ScopedLinkPort
{
    explicit ScopedLinkPort (int port) { ::setenv ("TAMBRELLO_LINK_PORT", juce::String (port).toRawUTF8(), 1); }
    ~ScopedLinkPort() { ::unsetenv ("TAMBRELLO_LINK_PORT"); }
};
