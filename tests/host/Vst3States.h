#pragma once

// State blocks of the built "Vantile FX" VST3 as a host handles them: the
// component's and the controller's, a state changed to name a user file, and
// what a state holds.
#include "patch/ParamRegistry.h"
#include "plugin/SavedState.h"

#include "Vst3Host.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vtl::vst3host {

inline std::vector<char> componentState(Plugin& plugin)
{
    Stream stream;
    EXPECT_EQ(plugin.component().getState(&stream), kResultOk);
    return stream.bytes();
}

inline std::vector<char> controllerState(Plugin& plugin)
{
    Stream stream;
    plugin.controller().getState(&stream);
    return stream.bytes();
}

inline std::vector<char> bytesOf(const juce::MemoryBlock& block)
{
    const auto* bytes = static_cast<const char*>(block.getData());
    return std::vector<char>(bytes, bytes + block.getSize());
}

// `state` with its first oscillator naming `sample` (empty when it cannot be read).
inline std::vector<char> namingSample(const std::vector<char>& state, const juce::File& sample)
{
    vtl::plugin::SavedState saved;
    if (vtl::plugin::readState(state.data(), int(state.size()), vtl::params(), true, saved)
        != vtl::plugin::StateStatus::Ok)
        return {};
    saved.file.patch.osc[0].path = sample.getFullPathName().toStdString();
    juce::MemoryBlock block;
    vtl::plugin::writeState(saved.file.values, saved.file.patch, saved.file.name, -1, {}, true, vtl::params(), block);
    return bytesOf(block);
}

// The host-visible values and the name a state block holds (empty when it
// cannot be read).
struct Held {
    std::vector<float> values;
    std::string name;
    bool operator==(const Held& o) const { return values == o.values && name == o.name; }
};

inline Held heldBy(const std::vector<char>& state)
{
    vtl::plugin::SavedState read;
    Held h;
    if (vtl::plugin::readState(state.data(), int(state.size()), vtl::params(), true, read)
        != vtl::plugin::StateStatus::Ok)
        return h;
    for (int i = 0; i < vtl::params().size(); ++i)
        if (vtl::params().specs[size_t(i)].hostVisible)
            h.values.push_back(read.file.values[size_t(i)]);
    h.name = read.file.name;
    return h;
}

} // namespace vtl::vst3host
