#include "fx/FxRegistry.h"

#include <algorithm>
#include <string>

namespace vtl::fx {

int defaultType(int kind)
{
    if (Kind(kind) != Kind::Filter)
        return 0;
    static const int ladder = [] {
        const std::vector<TypeDesc>& types = kindDesc(int(Kind::Filter)).types;
        for (size_t i = 0; i < types.size(); ++i) {
            const std::string& name = types[i].name;
            if (name.starts_with("Ladder LP") && name.ends_with("24"))
                return int(i);
        }
        return 0;
    }();
    return ladder;
}

void applyCardDefaults(int kind, int type, float* values)
{
    if (values == nullptr)
        return;
    const KindDesc& d = kindDesc(kind);
    if (type < 0)
        type = defaultType(kind);
    type = d.types.size() < 2 ? 0 : std::min(type, int(d.types.size()) - 1);

    values[0] = float(kind);
    values[1] = float(type);
    values[2] = 1.0f;
    std::fill_n(values + 3, 5, 0.0f);
    for (int i = 0; i < kNumKnobs; ++i) {
        const KnobDesc& k = knobDesc(kind, type, i);
        values[8 + i] = k.toNorm(k.def);
    }

    switch (Kind(kind)) {
    case Kind::Reverb:
        values[4] = 2.0f;
        values[5] = 1.0f;
        break;
    case Kind::Distortion: values[4] = 1.0f; break;
    case Kind::Bode: values[6] = 1.0f; break;
    case Kind::Splitter: values[3] = 2.0f; break;
    default: break;
    }
}

} // namespace vtl::fx
