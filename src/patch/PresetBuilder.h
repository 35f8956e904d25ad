#pragma once

#include "core/ModSrc.h"
#include "fx/FxKind.h"
#include "patch/PatchFile.h"

#include <cstdint>
#include <string>

namespace vtl {

// Builds a patch in code, starting from the build's default patch. The
// PatchFile members may be read and written directly between calls. Every
// call that names an unregistered parameter changes nothing. One thread at a
// time; reads the process-wide registry.
class PresetBuilder : public PatchFile {
public:
    explicit PresetBuilder(bool effectBuild);

    // Stores the value clamped to the parameter's range.
    PresetBuilder& set(const std::string& id, float value);
    // Stores the value at a normalised position 0..1 (skew and step applied).
    PresetBuilder& setNorm(const std::string& id, float position);
    // As set(), converting seconds to milliseconds for a parameter in "ms".
    PresetBuilder& setSeconds(const std::string& id, float seconds);
    // Appends a route (amount unclamped, other fields at their defaults).
    PresetBuilder& route(ModSrc src, const std::string& id, float amount, bool bipolar);
    // Places an effect in the lowest free slot, with the kind's card defaults
    // in the slot's values, and appends a rack card for it; returns the slot,
    // or -1 when all 48 slots are taken.
    int addRackFx(fx::Kind kind, uint8_t lit, bool send);
    // The finished patch: rack rewired, routes resolved. May be called again.
    PatchFile build();

private:
    // Registry index of `id` inside `values` (padded to the registry), or -1.
    int indexOf(const std::string& id);
};

// The rack carries only the instrument's sources: in an effect-build patch
// this cables the audio input through the rack's cards, in rack order, to the
// output instead of straight to it. False when the patch has no audio input,
// output or card. Call it after the patch is built: rebuilding the rack drops
// these cables.
bool routeInputThroughRack(PatchFile& file);

} // namespace vtl
