// libFuzzer target for the small JSON files a user keeps beside the presets:
// card presets (applied to each card kind with its data record) and the dice
// settings of the settings file. Nothing may crash or hang; an applied preset
// leaves finite values, and capturing it again and re-applying the capture
// changes nothing more.
#include "core/Json.h"
#include "flow/CardPresets.h"
#include "flow/CardSlots.h"
#include "flow/DiceSettings.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

using namespace vtl;
using namespace vtl::flow;

struct Records {
    ArpData arp;
    ShaperData shaper;
    GlitchData glitch;
    RobinData robin;

    CardRecord of(Card card)
    {
        switch (card) {
        case Card::Arp: return &arp;
        case Card::Shaper: return &shaper;
        case Card::Glitch: return &glitch;
        default: return &robin;
        }
    }
};

// The preset applied to fresh values and records, captured again.
FlowPreset roundTrip(Card card, const FlowPreset& preset)
{
    std::vector<float> values = flowDefaults(card);
    Records records;
    applyPreset(card, preset, values.data(), records.of(card));
    for (float v : values)
        require(std::isfinite(v));
    return capturePreset(card, preset.name, values.data(), ConstCardRecord(records.of(card)));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    bool ok = false;
    const Json json = Json::parse(std::string(reinterpret_cast<const char*>(data), size), &ok);
    if (!ok)
        return 0;
    const FlowPreset preset = FlowPreset::fromJson(json);
    for (Card card : {Card::Arp, Card::Shaper, Card::Glitch, Card::Robin}) {
        const FlowPreset once = roundTrip(card, preset);
        const FlowPreset twice = roundTrip(card, FlowPreset::fromJson(once.toJson()));
        require(twice.toJson().toString() == once.toJson().toString());
    }
    DiceSettings::fromJson(json);
    return 0;
}
