#pragma once

#include <juce_graphics/juce_graphics.h>

//==============================================================================
/** The editor's embedded PNGs, decoded once and then served from JUCE's image cache. */
namespace EditorImages
{
    juce::Image getPlugDisconnected();
    juce::Image getPlugConnected();
    juce::Image getWordmark();
}
