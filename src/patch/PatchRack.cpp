// The patch record's side of the effect rack: which rack source each filter
// belongs to, from the parameter values.
#include "patch/PatchData.h"

#include "mod/FilterParams.h"
#include "mod/NoiseLayer.h"
#include "osc/OscParams.h"
#include "patch/ParamRegistry.h"

namespace vtl {

void rackFilterOwners(const std::vector<float>& values, int owners[kNumFilters])
{
    const ParamTable& table = params();
    auto on = [&](int index) { return index >= 0 && size_t(index) < values.size() && values[size_t(index)] > 0.0f; };

    osc::OscParamIds ids[4];
    for (int i = 0; i < 4; ++i)
        ids[i] = osc::OscParamIds::resolve(table, i);
    for (int k = 0; k < 2; ++k) {
        owners[k] = -1;
        for (int i = 0; i < 4 && owners[k] < 0; ++i)
            if (on(k == 0 ? ids[i].f1 : ids[i].f2))
                owners[k] = i;
        for (int layer = 0; layer < noise::kNumLayers && owners[k] < 0; ++layer)
            if (on(noise::layerParamIndex(table, layer)[k == 0 ? noise::F1 : noise::F2]))
                owners[k] = 5;
    }
    // Filter 2 in series follows filter 1.
    const int routing = filter::routingParam(table);
    if (owners[1] < 0 && (routing < 0 || size_t(routing) >= values.size() || values[size_t(routing)] < 0.5f))
        owners[1] = owners[0];
}

void regenerateRack(PatchData& patch, const std::vector<float>& values)
{
    int owners[2];
    rackFilterOwners(values, owners);
    patch.graph.regenerateRack(owners);
}

} // namespace vtl
