#include "plugin/HostParams.h"

#include "core/MacroVoiceParams.h"
#include "core/Params.h"
#include "flow/FlowCard.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <string_view>

namespace vtl::plugin {

std::unique_ptr<juce::RangedAudioParameter> makeHostParameter(const ParamSpec& spec)
{
    const juce::ParameterID id(spec.id, 1);
    const juce::String name(juce::CharPointer_UTF8(spec.name.c_str()));
    if (!spec.choices.empty()) {
        juce::StringArray options;
        for (const std::string& c : spec.choices)
            options.add(juce::CharPointer_UTF8(c.c_str()));
        const int def = juce::jlimit(0, options.size() - 1, int(spec.def));
        return std::make_unique<juce::AudioParameterChoice>(id, name, options, def);
    }
    if (spec.step == 1.0f && spec.min == 0.0f && spec.max == 1.0f)
        return std::make_unique<juce::AudioParameterBool>(id, name, spec.def > 0.5f);
    if (spec.step == 1.0f && spec.min == std::trunc(spec.min))
        return std::make_unique<juce::AudioParameterInt>(id, name, int(spec.min), int(spec.max), int(spec.def));
    const juce::NormalisableRange<float> range(spec.min, spec.max, spec.step < 0.0f ? 0.0f : spec.step, spec.skew,
                                               false);
    return std::make_unique<juce::AudioParameterFloat>(
        id, name, range, spec.def,
        juce::AudioParameterFloatAttributes().withLabel(juce::CharPointer_UTF8(spec.unit.c_str())));
}

namespace {

// Controls of the two flow modules that process the effect build's audio (the
// Arp and the Robin play notes in the instrument only) listed right after the
// effect slots, by id suffix: each module's switch and mix, the Shaper's lane
// depths and the Glitch's effect switches, chance and time. With the macros,
// "Output" and the effect slots they make exactly 512 parameters.
constexpr std::string_view kShaperLead[] = {"on",       "mix",      "l1_depth", "l2_depth", "l3_depth",
                                            "l4_depth", "l5_depth", "l6_depth", "l7_depth", "l8_depth"};
constexpr std::string_view kGlitchLead[] = {"on",    "mix",    "repOn", "revOn", "tapeOn", "gateOn",
                                            "pitOn", "crshOn", "frzOn", "sctOn", "chance", "time"};

bool isFlowLead(const ParamGroupRef& g, std::string_view suffix)
{
    if (g.module != ParamModule::Flow || g.instance != 0)
        return false;
    const auto listed = [&](const auto& lead) {
        return std::find(std::begin(lead), std::end(lead), suffix) != std::end(lead);
    };
    if (g.kind == int(flow::cardIndex(flow::Card::Shaper)))
        return listed(kShaperLead);
    if (g.kind == int(flow::cardIndex(flow::Card::Glitch)))
        return listed(kGlitchLead);
    return false;
}

// 0 macros, 1 "Output", 2 effect slots, 3 the Shaper's and Glitch's leading
// controls, 4 the rest, by the group each parameter was registered in.
int hostGroup(const ParamTable& table, int i)
{
    const ParamGroupRef& g = table.groupOf(i);
    if (g.module == ParamModule::Macro)
        return 0;
    if (g.module == ParamModule::Voice && g.kind == int(VoiceGroup::Output))
        return 1;
    if (g.module == ParamModule::Fx)
        return 2;
    const std::string& id = table.specs[size_t(i)].id;
    if (isFlowLead(g, std::string_view(id).substr(std::min<size_t>(g.idPrefix, id.size()))))
        return 3;
    return 4;
}

} // namespace

std::vector<int> hostParameterOrder(const ParamTable& table)
{
    std::vector<int> order;
    std::vector<int> group(size_t(table.size()), 0);
    for (int i = 0; i < table.size(); ++i)
        if (table.specs[size_t(i)].hostVisible) {
            order.push_back(i);
            group[size_t(i)] = hostGroup(table, i);
        }
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return group[size_t(a)] < group[size_t(b)]; });
    return order;
}

juce::AudioProcessorValueTreeState::ParameterLayout makeHostParameterLayout(const ParamTable& table)
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    for (int i : hostParameterOrder(table))
        layout.add(makeHostParameter(table.specs[size_t(i)]));
    return layout;
}

} // namespace vtl::plugin
