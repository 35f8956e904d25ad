/*
 * Builds the parameter rows of an effect slot and registers all slots in order. makeSlotGroup
 * lists five fixed rows, then the pills, then the knobs; that order fixes where each value sits
 * within the slot's block, so a new row in the middle would shift the ones after it.
 */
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
    // Padded to two digits: slot 7 gives "fx07_".
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "fx%02d_", slot);
    return prefix;
}

namespace {

// `word` followed by the number n ("p12", "Knob 12").
std::string numbered(const char* word, int n)
{
    std::string s(word);
    s += std::to_string(n);
    return s;
}

// The 20 parameters of slot `slot` (0-based); slots 1 to 24 are host visible.
ParamGroup<FxSlotIndex> makeSlotGroup(int slot)
{
    // FxSlotIndex spells its knob count as a literal; a different kNumKnobs stops the build here
    // instead of letting the knob loop index past the array.
    static_assert(std::tuple_size_v<decltype(FxSlotIndex::knob)> == fx::kNumKnobs);
    std::vector<std::string> kinds;
    // Rows are in kind order, so the choice index equals the Kind number.
    for (const fx::KindRow& row : fx::kindRows())
        kinds.emplace_back(row.name);
    const ParamFlags host{.hostVisible = slot < 24};
    const auto pill = [](int p) { return paramSlot<&FxSlotIndex::pill>(p); };
    const auto knob = [](int k) { return paramSlot<&FxSlotIndex::knob>(k); };

    ParamGroup<FxSlotIndex> g{
        fxSlotPrefix(slot + 1),
        numbered("FX ", slot + 1) + " ",
        {
            {"kind", "Kind", paramSlot<&FxSlotIndex::kind>(), choiceSpec(std::move(kinds), 0, host)},
            {"type", "Type", paramSlot<&FxSlotIndex::type>(), intSpec(0, 127, 0, host)},
            {"on", "On", paramSlot<&FxSlotIndex::on>(), boolSpec(true, host)},
            {"menu1", "Menu 1", paramSlot<&FxSlotIndex::menu1>(), intSpec(0, 63, 0, host)},
            {"menu2", "Menu 2", paramSlot<&FxSlotIndex::menu2>(), intSpec(0, 63, 0, host)},
        }};
    // Ids and names count from 1 but the index array from 0: "pill1" resolves into pill[0].
    for (int p = 1; p <= 3; ++p)
        g.rows.push_back({numbered("pill", p), numbered("Pill ", p), pill(p - 1), boolSpec(false, host)});
    for (int k = 1; k <= fx::kNumKnobs; ++k)
        g.rows.push_back({numbered("p", k), numbered("Knob ", k), knob(k - 1),
                          floatSpec(0.0f, 1.0f, k == 4 ? 0.3f : 0.5f, "", 1.0f, host)});
    return g;
}

} // namespace

const ParamGroup<FxSlotIndex>& fxSlotParamGroup(int slot)
{
    return paramGroupOf<kNumFxSlots, makeSlotGroup>(slot);
}

void addFxParams(ParamTable& t)
{
    for (int slot = 0; slot < fx::kNumSlots; ++slot)
        fxSlotParamGroup(slot).add(t);
}

} // namespace vtl
