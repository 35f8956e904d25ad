// libFuzzer target for the saved plug-in state reader. Any bytes are read for
// both builds. A refused block must leave the result untouched; an accepted
// one must give one finite value per parameter, the host-visible ones in range
// when the block had "PARAMS", and the same result when read again. (The
// writer needs the plug-in framework, so there is no write-read round trip.)
#include "patch/ParamRegistry.h"
#include "plugin/SavedState.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

vtl::plugin::SavedState sentinel()
{
    vtl::plugin::SavedState s;
    s.preset = 12345;
    s.presetKey = "untouched";
    s.file.name = "untouched";
    return s;
}

void readBoth(const uint8_t* data, int size, bool effectBuild)
{
    using namespace vtl::plugin;
    const vtl::ParamTable& table = vtl::params();
    SavedState out = sentinel();
    const StateStatus status = readState(data, size, table, effectBuild, out);
    require(stateStatusText(status) != nullptr);
    if (status != StateStatus::Ok) {
        require(out.preset == 12345 && out.presetKey == "untouched" && out.file.name == "untouched"
                && out.file.values.empty());
        return;
    }
    require(out.version <= kStateVersion);
    require(out.file.values.size() == table.specs.size());
    for (size_t i = 0; i < table.specs.size(); ++i) {
        const float v = out.file.values[i];
        require(std::isfinite(v));
        const vtl::ParamSpec& spec = table.specs[i];
        if (out.hasParams && spec.hostVisible)
            require(v >= std::fmin(spec.min, spec.max) && v <= std::fmax(spec.min, spec.max));
    }

    SavedState again;
    require(readState(data, size, table, effectBuild, again) == StateStatus::Ok);
    require(again.version == out.version && again.fx == out.fx && again.hasPreset == out.hasPreset
            && again.preset == out.preset && again.presetKey == out.presetKey && again.hasParams == out.hasParams
            && again.patchRead == out.patchRead && again.file.name == out.file.name
            && again.file.values == out.file.values);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > size_t(INT32_MAX))
        return 0;
    readBoth(data, int(size), false);
    readBoth(data, int(size), true);
    return 0;
}
