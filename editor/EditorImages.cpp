/*
 * Fetches each picture through juce::ImageCache, which identifies it by the address of its
 * embedded data, so repeated calls, such as one per paint, share the decoded pixels while the
 * cache holds them. Data that cannot be decoded gives an invalid Image.
 */
#include "editor/EditorImages.h"

#include <TambrelloBinaryData.h>

namespace EditorImages
{
    juce::Image getPlugDisconnected()
    {
        return juce::ImageCache::getFromMemory (TambrelloBinaryData::plugDisconnected_png,
                                                TambrelloBinaryData::plugDisconnected_pngSize);
    }

    juce::Image getPlugConnected()
    {
        return juce::ImageCache::getFromMemory (TambrelloBinaryData::plugConnected_png,
                                                TambrelloBinaryData::plugConnected_pngSize);
    }

    juce::Image getWordmark()
    {
        return juce::ImageCache::getFromMemory (TambrelloBinaryData::wordmark_png,
                                                TambrelloBinaryData::wordmark_pngSize);
    }
}
