#include "plugin/HostParams.h"

#include "core/MacroVoiceParams.h"
#include "core/Params.h"

#include <algorithm>
#include <cmath>
#include <string>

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

// 0 macros, 1 "Output", 2 voice settings, 3 oscillator A, 4 the rest, by
// the group each parameter was registered in.
int hostGroup(const ParamGroupRef& g)
{
    if (g.module == ParamModule::Macro)
        return 0;
    if (g.module == ParamModule::Voice)
        return g.kind == int(VoiceGroup::Output) ? 1 : 2;
    if (g.module == ParamModule::Osc && g.instance == 0)
        return 3;
    return 4;
}

} // namespace

std::vector<int> hostParameterOrder(const ParamTable& table)
{
    std::vector<int> order;
    for (int i = 0; i < table.size(); ++i)
        if (table.specs[size_t(i)].hostVisible)
            order.push_back(i);
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return hostGroup(table.groupOf(a)) < hostGroup(table.groupOf(b)); });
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
