/*
 * Writes a card's starting values into one flat array, the knobs from index 8 on, normalised
 * through the descriptors of the type finally chosen.
 */
#include "fx/FxRegistry.h"

#include <algorithm>

namespace vtl::fx {

int defaultType(int kind)
{
    return cardStart(kind).type;
}

void applyCardDefaults(int kind, int type, float* values)
{
    if (values == nullptr)
        return;
    const KindDesc& d = kindDesc(kind);
    if (type < 0)
        type = defaultType(kind);
    // Of four types, a request for 9 becomes 3; a kind with fewer than two stores 0.
    type = d.types.size() < 2 ? 0 : std::min(type, int(d.types.size()) - 1);

    values[0] = float(kind);
    values[1] = float(type);
    values[2] = 1.0f;
    for (int i = 0; i < kNumKnobs; ++i) {
        const KnobDesc& k = knobDesc(kind, type, i);
        values[8 + i] = k.toNorm(k.def);
    }

    const CardStart& start = cardStart(kind);
    values[3] = start.menu1;
    values[4] = start.menu2;
    std::copy(start.pills.begin(), start.pills.end(), values + 5);
}

} // namespace vtl::fx
