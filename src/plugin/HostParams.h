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

// Registry indices of the host-visible registry entries in the order hosts
// list them: the macros and "Output" (as ever at 0 to 9), the effect slots,
// then the Shaper's and the Glitch's leading controls (switches, mix, lane
// depths, chance, time), each group in registry order, then every other in
// registry order. What shapes the effect build's sound thus fills the first
// 512, which hosts that automate only the first 512 parameters reach; the
// voice settings and oscillators, silent in the effect build, come later.
// Ids, saved states and value vectors keep the registry order. The order is
// frozen, since some hosts keep automation by parameter index: a new
// host-visible parameter is registered last, outside the leading groups, so
// that it comes after every existing one (the host tests pin the order).
std::vector<int> hostParameterOrder(const ParamTable& table);

// One host parameter per host-visible registry entry, in hostParameterOrder.
juce::AudioProcessorValueTreeState::ParameterLayout makeHostParameterLayout(const ParamTable& table);

} // namespace vtl::plugin
