/*
 * Turns one card's settings into a FlowPreset and back, and a FlowPreset into JSON and back.
 * capturePreset keeps only values that differ from flowDefaults; applyPreset undoes that by
 * restoring those defaults first and writing the pairs over them. Both start at index 2, leaving
 * "on" and "mix" to the instance, and both reach the data record through withRecord.
 */
#include "flow/CardPresets.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace vtl::flow {

Json FlowPreset::toJson() const
{
    Json o = Json::object();
    o["name"] = name;
    Json p = Json::object();
    for (const auto& [suffix, value] : params)
        p[suffix] = value;
    o["params"] = std::move(p);
    if (!data.isNull())
        o["data"] = data;
    return o;
}

FlowPreset FlowPreset::fromJson(const Json& j)
{
    FlowPreset p;
    const Json& name = j.get("name");
    if (name.isString())
        p.name = name.s();
    const Json& params = j.get("params");
    if (params.isObject())
        for (const auto& [suffix, value] : params.members())
            p.params.emplace_back(suffix, float(value.number(0.0)));
    p.data = j.get("data");
    return p;
}

const std::vector<FlowPreset>& factoryPresets(Card card)
{
    static const std::vector<FlowPreset> arp = arpPresets();
    static const std::vector<FlowPreset> shaper = shaperPresets();
    static const std::vector<FlowPreset> glitch = glitchPresets();
    static const std::vector<FlowPreset> robin = robinPresets();
    switch (card) {
    case Card::Arp: return arp;
    case Card::Shaper: return shaper;
    case Card::Glitch: return glitch;
    // Robin, and a number outside the four cards.
    default: return robin;
    }
}

void applyPreset(Card card, const FlowPreset& preset, float* values, CardRecord data)
{
    if (values != nullptr) {
        const std::vector<float>& defaults = flowDefaults(card);
        // values must hold as many entries as flowDefaults gives for the card. Resetting first
        // keeps settings of the previous preset from showing through.
        std::copy(defaults.begin() + 2, defaults.end(), values + 2);
        for (const auto& [suffix, value] : preset.params) {
            const int k = flowParamIndex(card, suffix);
            if (k >= 2 && std::isfinite(value))
                values[k] = value;
        }
    }
    withRecord(card, data, [&](auto& d) {
        using Data = std::remove_reference_t<decltype(d)>;
        d = preset.data.isNull() ? Data() : Data::fromJson(preset.data);
    });
}

FlowPreset capturePreset(Card card, const std::string& name, const float* values, ConstCardRecord data)
{
    FlowPreset p;
    p.name = name;
    if (values != nullptr) {
        const std::vector<float>& defaults = flowDefaults(card);
        const std::vector<Spec>& list = specs(card);
        // specs and defaults share one index, so entry k compares and names the same parameter.
        for (size_t k = 2; k < defaults.size(); ++k)
            if (values[k] != defaults[k])
                p.params.emplace_back(list[k].suffix, values[k]);
    }
    withRecord(card, data, [&](const auto& d) { p.data = d.toJson(); });
    return p;
}

} // namespace vtl::flow
