// libFuzzer target for the SoundFont reader. Listing and importing never
// crash or hang; an import holds samples within -1..1 whose loops lie inside
// them, and one parameter quadruple, root key and top velocity per zone.
#include "content/SoundFont.h"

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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<uint8_t> bytes(data, data + size);
    std::string error;
    const auto presets = vtl::sf2::listPresets(bytes, &error);
    require(!presets.empty() || !error.empty());
    for (size_t p = 0; p < presets.size() && p < 4; ++p) {
        std::string importError;
        const auto inst = vtl::sf2::importPreset(bytes, int(p), &importError);
        if (!inst) {
            require(!importError.empty());
            continue;
        }
        const size_t zones = inst->zoneSamples.size();
        require(zones > 0 && inst->params.size() == 4 * zones && inst->zoneRootKeys.size() == zones
                && inst->zoneTopVelocities.size() == zones);
        for (const auto& s : inst->zoneSamples) {
            require(s->left.size() == size_t(s->numFrames));
            require(s->right.empty() || s->right.size() == s->left.size());
            for (float x : s->left)
                require(x >= -1.0f && x <= 1.0f);
            for (float x : s->right)
                require(x >= -1.0f && x <= 1.0f);
            require(!s->hasLoop() || s->loopEnd <= s->numFrames);
        }
    }
    return 0;
}
