#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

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

// Registry indices of the host-visible registry entries in the order hosts list them: the
// macros, "Output", the voice settings and oscillator A first, each group in
// registry order, then every other in registry order. Hosts that automate only
// the first few hundred parameters reach these. Ids, saved states and value
// vectors keep the registry order. The order is frozen, since hosts keep
// automation by parameter index: a new host-visible parameter is registered
// last, with an id outside the leading groups, so that it comes after every
// existing one (the host tests pin the order).
std::vector<int> hostParameterOrder(const ParamTable& table);

// One host parameter per host-visible registry entry, in hostParameterOrder.
juce::AudioProcessorValueTreeState::ParameterLayout makeHostParameterLayout(const ParamTable& table);

} // namespace vtl::plugin
