#pragma once

#include "fx/FxRegistry.h"
#include "patch/ParamRegistry.h"
#include "plugin/OfflineRender.h"
#include "plugin/PatchModel.h"
#include "plugin/VantileProcessor.h"
#include "presets/Designer.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace vtl::test {

// An effect the effect build can be given, and how.
struct EffectCard {
    std::string name;
    std::function<bool(plugin::VantileProcessor&)> load; // loads the effect into the processor
};

// The rack patch of one kind and type at its card defaults, with knob
// settings (1-based knob, plain value) on top.
inline EffectCard rackCard(fx::Kind kind, int type, std::vector<std::pair<int, float>> knobs = {})
{
    std::string name = std::string(fx::kindName(int(kind))) + " " + fx::kindDesc(int(kind)).types[size_t(type)].name;
    for (const auto& [knob, value] : knobs)
        name += ", " + fx::knobDesc(int(kind), type, knob - 1).name + " " + std::to_string(int(value));
    return {name, [kind, type, knobs](plugin::VantileProcessor& p) {
                PatchFile file = plugin::rackPatch(int(kind), type);
                for (const auto& [knob, value] : knobs)
                    file.values[size_t(params().at("fx01_p" + std::to_string(knob)))] =
                        presets::knobPosition(fx::knobDesc(int(kind), type, knob - 1), value);
                return p.model().loadFile(file, "Load", true);
            }};
}

// Every Compress, Multiband and Tape type at its card defaults, Compress
// Exact with a 30 ms attack and the program "Grit Bus": the effects whose
// level follows what they heard.
inline std::vector<EffectCard> dynamicsCards()
{
    std::vector<EffectCard> cards;
    for (const fx::Kind kind : {fx::Kind::Compress, fx::Kind::Multiband, fx::Kind::Tape})
        for (size_t type = 0; type < fx::kindDesc(int(kind)).types.size(); ++type)
            cards.push_back(rackCard(kind, int(type)));
    cards.push_back(rackCard(fx::Kind::Compress, 0, {{5, 30.0f}})); // Exact, Attack 30 ms
    cards.push_back({"program Grit Bus", [](plugin::VantileProcessor& p) {
                         const int row = p.library().indexOf("Grit Bus");
                         return row >= 0 && p.loadPreset(row);
                     }});
    return cards;
}

} // namespace vtl::test
