#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

TEST (Processor, Placeholder)
{
    TambrelloPluginAudioProcessor processor;
    EXPECT_EQ (processor.getName(), "TambrelloPlugin");
}
