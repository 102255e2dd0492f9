/*
 * Reads the manifest of an LV2 bundle as plain text to find the single plug-in URI it declares,
 * then looks for a rival. check() hands that URI back to the caller and compares it with the
 * manifests of the other bundles in the usual LV2 folders and in LV2_PATH. The first problem met
 * is returned as a failed result with a path in its message.
 */
#include "Lv2BundleCheck.h"

#include <regex>

namespace
{
    /** The URIs of the plug-ins a bundle's manifest declares ("<URI> a lv2:Plugin"). */
    juce::StringArray declaredPlugins (const juce::File& bundle)
    {
        const auto manifest = bundle.getChildFile ("manifest.ttl").loadFileAsString().toStdString();
        // Captures the URI alone: "<urn:a> a lv2:Plugin ;" gives urn:a, while the word boundary
        // leaves out lv2:PluginBase. A URI found twice counts once.
        static const std::regex declaration (R"(<([^>\s]+)>\s+a\s+lv2:Plugin\b)");

        juce::StringArray uris;

        for (std::sregex_iterator it (manifest.begin(), manifest.end(), declaration), end; it != end; ++it)
            uris.addIfNotAlreadyThere ((*it)[1].str());

        return uris;
    }

    /** The folders LV2 hosts (and JUCE's hosting) load every bundle of. */
    juce::Array<juce::File> lv2Folders()
    {
        juce::Array<juce::File> folders { juce::File ("~/.lv2"), juce::File ("/usr/lib/lv2"),
                                          juce::File ("/usr/local/lib/lv2"), juce::File ("/usr/lib64/lv2"),
                                          juce::File ("/usr/local/lib64/lv2") };

        // Relative entries are skipped, as a juce::File needs an absolute path.
        for (const auto& path :
             juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("LV2_PATH", {}), ":", {}))
            if (juce::File::isAbsolutePath (path))
                folders.add (juce::File (path));

        return folders;
    }
}

bool Lv2BundleCheck::isLv2Bundle (const juce::File& bundle) { return bundle.hasFileExtension (".lv2"); }

juce::Result Lv2BundleCheck::check (const juce::File& bundle, juce::String& uri)
{
    const auto path = bundle.getFullPathName();

    if (! bundle.exists())
        return juce::Result::fail ("plug-in not found: " + path);

    if (! bundle.isDirectory() || ! bundle.getChildFile ("manifest.ttl").existsAsFile())
        return juce::Result::fail ("not an LV2 bundle (a folder NAME.lv2 with a manifest.ttl): " + path);

    const auto plugins = declaredPlugins (bundle);

    // Also catches 0, the result for an unreadable manifest.
    if (plugins.size() != 1)
        return juce::Result::fail ("the bundle's manifest.ttl declares " + juce::String (plugins.size())
                                   + " plug-ins, not one: " + path);

    uri = plugins[0];

    for (const auto& folder : lv2Folders())
    {
        for (const auto& other : folder.findChildFiles (juce::File::findDirectories, false, "*.lv2"))
        {
            // The bundle may itself lie in one of these folders, directly or through a symbolic
            // link; comparing link targets keeps it from counting as its own rival.
            if (other != bundle && other.getLinkedTarget() != bundle.getLinkedTarget()
                && declaredPlugins (other).contains (uri))
                return juce::Result::fail ("another bundle declares the same plug-in " + uri
                                           + " and could be loaded "
                                             "instead: "
                                           + other.getFullPathName());
        }
    }

    return juce::Result::ok();
}
