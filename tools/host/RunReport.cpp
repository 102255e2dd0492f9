/*
 * Turns a plug-in instance and its rendered audio into finished lines of text; it prints nothing
 * and keeps nothing between calls. Identity and parameters are read from the live instance, while
 * peaks and equality come from buffers alone. The equality line leaves the search to
 * SampleComparison and only words what it finds.
 */
#include "RunReport.h"

#include "SampleComparison.h"

namespace RunReport
{
    juce::StringArray describeIdentity (const juce::AudioPluginInstance& instance)
    {
        const auto description = instance.getPluginDescription();

        return { "plugin: " + description.name, "vendor: " + description.manufacturerName,
                 "version: " + description.version };
    }

    juce::StringArray describeParameters (const juce::AudioPluginInstance& instance)
    {
        juce::StringArray lines;

        // The 1024 caps the length of the name asked for. The %g keeps six significant digits, so
        // a value of 0.123456789 reads 0.123457.
        for (auto* parameter : instance.getParameters())
            lines.add ("parameter: " + parameter->getName (1024) + " = " + parameter->getCurrentValueAsText() + " ("
                       + juce::String::formatted ("%g", (double) parameter->getValue()) + ")");

        return lines;
    }

    juce::String describePeaks (const juce::AudioBuffer<float>& output, int numSamples)
    {
        juce::StringArray peaks;

        // The magnitude is the largest absolute sample: a channel swinging between -0.8f and 0.5f
        // reads 0.800000012.
        for (int channel = 0; channel < output.getNumChannels(); ++channel)
            peaks.add (juce::String::formatted ("%.9g", (double) output.getMagnitude (channel, 0, numSamples)));

        return "output peak per channel: " + peaks.joinIntoString (" ");
    }

    juce::String describeEquality (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output,
                                   int numFedChannels, int numSamples)
    {
        // Must come before the comparison, which finds no difference among zero channels and would
        // give a "yes".
        if (numFedChannels == 0)
            return "output equals input: n/a (no input channel feeds an output)";

        const auto channels =
            numFedChannels == 1 ? juce::String ("channel 0") : "channels 0-" + juce::String (numFedChannels - 1);

        if (const auto difference = SampleComparison::findFirstDifference (input, output, numFedChannels, numSamples))
            return "output equals input: no (" + channels + "; first difference at " + difference->describe()
                   + ", input vs output)";

        return "output equals input: yes (" + channels + ", " + juce::String (numSamples) + " samples)";
    }

    juce::String formatRate (double sampleRate) { return juce::String::formatted ("%.15g", sampleRate); }
}
