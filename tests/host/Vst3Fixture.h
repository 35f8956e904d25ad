#pragma once

// The built "Vantile FX" VST3's effect, loaded for each test as a host loads
// it, with a host handler that records restart requests.
#include "common/BuildPaths.h"

#include "Vst3Host.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

namespace vtl::vst3host {

class PluginHostVst3 : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(module.factory(), nullptr);
        ASSERT_TRUE(plugin.ready());
    }

    Module module{juce::File(vtl::paths::vst3Bundle()).getFullPathName().toStdString()};
    RecordingHandler handler;
    Plugin plugin{module, handler};
};

} // namespace vtl::vst3host
