/*
 * Declares the sampler's parameters as tables of rows and finds their registry indices again. Each
 * row ties an id, a display name and a value range to an element of an index struct, so one table
 * serves both addChopParams(), which registers the rows, and ParamIndex::resolve(), which looks
 * them up. Registration has to come first, because resolving searches the table for the same ids.
 */
#include "sampler/ChopParams.h"

#include "core/Counts.h"
#include "core/ParamGroup.h"
#include "core/Params.h"

#include <algorithm>
#include <string>

namespace vtl::chop {

namespace {

struct GlobalIndex {
    // One -1 is written out per parameter: an enum entry added without another here would start at
    // 0, which looks like a valid index.
    int32_t p[kGlobalParams] = {-1, -1, -1, -1, -1, -1};
};

struct LayerIndex {
    int32_t p[kLayerParams];
    // Filling in the constructor keeps every element at -1 however long LayerParam grows.
    LayerIndex() { std::fill(std::begin(p), std::end(p), -1); }
};

ParamGroup<GlobalIndex> makeGlobalGroup()
{
    // Binds a row to its element by enum value, so the index lands in the right place whatever the
    // row's position.
    const auto slot = [](GlobalParam k) { return paramSlot<&GlobalIndex::p>(k); };
    return {
        "chop_",
        "Sampler ",
        {
            {"arm", "Arm", slot(kArm), boolSpec(false)},
            {"trigger", "Trigger", slot(kTrigger), choiceSpec({"Layer", "Robin", "Random", "Keytrack", "Velocity"}, 0)},
            {"morph", "Morph", slot(kMorph), floatSpec(0.0f, 100.0f, 50.0f, "%", 1.0f)},
            {"robinShuffle", "Robin Shuffle", slot(kRobinShuffle), boolSpec(false)},
            {"gain", "Gain", slot(kGain), floatSpec(-60.0f, 12.0f, 0.0f, "dB", 1.0f)},
            {"bpmLock", "Tempo Lock", slot(kBpmLock), boolSpec(false)},
        }};
}

// Layer `layer` (0 = A): its key and velocity ranges default to its quarter of 0..127.
ParamGroup<LayerIndex> makeLayerGroup(int layer)
{
    const auto slot = [](LayerParam k) { return paramSlot<&LayerIndex::p>(k); };
    const auto percent = [](float min, float def) { return floatSpec(min, 100.0f, def, "%", 1.0f); };
    const std::string letter(1, char('A' + layer));
    // Layer 2, for example, gets the prefix "chopC_" and the default range 64..95, and layer 3
    // ends at 127.
    const int lo = 32 * layer;
    const int hi = lo + 31;
    return {
        "chop" + letter + "_",
        "Sampler " + letter + " ",
        {
            {"vol", "Volume", slot(kVol), floatSpec(0.0f, 200.0f, 100.0f, "%", 1.0f)},
            {"pan", "Pan", slot(kPan), percent(-100.0f, 0.0f)},
            {"vib", "Vib", slot(kVib), percent(0.0f, 0.0f)},
            {"rate", "Vib Rate", slot(kRate), floatSpec(0.05f, 12.0f, 5.0f, "Hz", 0.38234127f)},
            {"mute", "Mute", slot(kMute), boolSpec(false)},
            {"solo", "Solo", slot(kSolo), boolSpec(false)},
            {"pitchMode", "Mode", slot(kPitchMode), choiceSpec({"Pitch", "Slice"}, 1)},
            {"loop", "Playback", slot(kLoop), choiceSpec({"One-Shot", "Loop"}, 0)},
            {"slices", "Slices", slot(kSlices), intSpec(1, 64, 8)},
            {"keyMode", "Key Mode", slot(kKeyMode), choiceSpec({"Chop", "Track", "Chromatic", "Random", "Layer"}, 0)},
            {"chromChop", "Chromatic Chop", slot(kChromChop), intSpec(1, 64, 1)},
            {"root", "Root", slot(kRoot), intSpec(0, 127, 60)},
            {"in", "In", slot(kIn), percent(0.0f, 0.0f)},
            {"out", "Out", slot(kOut), percent(0.0f, 100.0f)},
            {"fade", "Fade", slot(kFade), floatSpec(0.0f, 50.0f, 5.0f, "ms", 1.0f)},
            {"odds", "Odds", slot(kOdds), percent(0.0f, 25.0f)},
            {"keyLo", "Key Low", slot(kKeyLo), intSpec(0, 127, lo)},
            {"keyHi", "Key High", slot(kKeyHi), intSpec(0, 127, hi)},
            {"velLo", "Velocity Low", slot(kVelLo), intSpec(0, 127, lo)},
            {"velHi", "Velocity High", slot(kVelHi), intSpec(0, 127, hi)},
        }};
}

const ParamGroup<GlobalIndex>& globalGroup()
{
    // Built on the first call and kept, so registering and resolving read the same rows.
    static const ParamGroup<GlobalIndex> group = makeGlobalGroup(); // shared by the layers: no instance
    return group;
}

const ParamGroup<LayerIndex>& layerGroup(int layer)
{
    return paramGroupOf<kNumChopLayers, makeLayerGroup>(layer);
}

} // namespace

ParamIndex::ParamIndex()
{
    // Unlike `global`, `layer` has no initializer in the class, so its rows would hold
    // indeterminate values without this.
    for (auto& row : layer)
        std::fill(std::begin(row), std::end(row), -1);
}

ParamIndex ParamIndex::resolve(const ParamTable& table)
{
    ParamIndex x;
    const GlobalIndex g = globalGroup().resolve(table);
    std::copy(std::begin(g.p), std::end(g.p), x.global);
    for (int l = 0; l < kNumChopLayers; ++l) {
        const LayerIndex li = layerGroup(l).resolve(table);
        // Both arrays are kLayerParams long and indexed by LayerParam, so the copy keeps each
        // parameter's place.
        std::copy(std::begin(li.p), std::end(li.p), x.layer[l]);
    }
    return x;
}

} // namespace vtl::chop

namespace vtl {

// The order fixes the indices: the global group first, then layers A to D. Each add() overwrites
// `last`, so the value returned is that of layer D.
int addChopParams(ParamTable& table)
{
    int last = chop::globalGroup().add(table);
    for (int l = 0; l < kNumChopLayers; ++l)
        last = chop::layerGroup(l).add(table);
    return last;
}

} // namespace vtl
