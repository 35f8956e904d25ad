#include "fx/FxParams.h"

#include "core/Params.h"
#include "fx/FxKind.h"
#include "fx/FxRegistry.h"

#include <cstdio>
#include <string>
#include <vector>

namespace vtl {

std::string fxSlotPrefix(int slot)
{
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "fx%02d_", slot);
    return prefix;
}

void addFxParams(ParamTable& t)
{
    std::vector<std::string> kinds;
    for (const fx::KindRow& row : fx::kindRows())
        kinds.emplace_back(row.name);

    for (int slot = 1; slot <= fx::kNumSlots; ++slot) {
        const std::string id = fxSlotPrefix(slot);
        const std::string name = "FX " + std::to_string(slot) + " ";
        const ParamFlags host{.hostVisible = slot <= 24};
        t.beginInstance(slot - 1, id, name);

        t.addChoice(id + "kind", name + "Kind", kinds, 0, host);
        t.addInt(id + "type", name + "Type", 0, 127, 0, host);
        t.addBool(id + "on", name + "On", true, host);
        t.addInt(id + "menu1", name + "Menu 1", 0, 63, 0, host);
        t.addInt(id + "menu2", name + "Menu 2", 0, 63, 0, host);
        for (int p = 1; p <= 3; ++p)
            t.addBool(id + "pill" + std::to_string(p), name + "Pill " + std::to_string(p), false, host);
        for (int k = 1; k <= fx::kNumKnobs; ++k)
            t.addFloat(id + "p" + std::to_string(k), name + "Knob " + std::to_string(k), 0.0f, 1.0f,
                       k == 4 ? 0.3f : 0.5f, "", 1.0f, host);
    }
    t.endInstance();
}

} // namespace vtl
