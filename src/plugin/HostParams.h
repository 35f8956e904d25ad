#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace vtl {
class ParamTable;
struct ParamSpec;
} // namespace vtl

namespace vtl::plugin {

// The host parameter of one registry entry, of the first kind that fits: a
// choice when the ParamSpec has option names; a switch for step 1 over 0..1; an
// integer for step 1 from a whole-number minimum; otherwise a float over the
// ParamSpec's range with its step as interval and its skew.
std::unique_ptr<juce::RangedAudioParameter> makeHostParameter(const ParamSpec& spec);

// One host parameter per host-visible registry entry, in registry order.
juce::AudioProcessorValueTreeState::ParameterLayout makeHostParameterLayout(const ParamTable& table);

} // namespace vtl::plugin
