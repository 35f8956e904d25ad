/*
 * Gathers the registry indices the engine needs into one plain struct. The constructor marks the
 * array entries that have no initialiser of their own as missing, and resolve() then overwrites
 * those the registry and the engine descriptions can supply.
 */
#include "engine/EngineIds.h"

#include "core/MacroVoiceParams.h"
#include "flow/FlowParams.h"
#include "fx/FxParams.h"
#include "mod/NoiseLayer.h"
#include "patch/ParamRegistry.h"
#include "sampler/ChopParams.h"
#include "sampler/DeckParams.h"

#include <algorithm>
#include <string>

namespace vtl {

EngineIds::EngineIds()
{
    // These arrays have no default in the header; without the fill, unused entries would hold
    // indeterminate values and could pass for real indices.
    for (auto& row : noise)
        row.fill(-1);
    macro.fill(-1);
    for (auto& row : flowBase)
        row.fill(-1);
}

EngineIds EngineIds::resolve()
{
    const ParamTable& t = params();
    EngineIds ids;

    for (int i = 0; i < kOscillators; ++i)
        ids.osc[size_t(i)] = osc::OscParamIds::resolve(t, i);

    for (int f = 0; f < kFilters; ++f)
        ids.filter[size_t(f)] = filter::ParamIndex::resolve(t, f);
    ids.filtRouting = int32_t(filter::routingParam(t));

    for (int e = 0; e < kEnvelopes; ++e)
        ids.env[size_t(e)] = mod::envParamIndex(t, e);
    for (int l = 0; l < kLfos; ++l)
        ids.lfo[size_t(l)] = mod::lfoParamIndex(t, l);

    for (int n = 0; n < kNoiseLayers; ++n) {
        const auto layer = size_t(n);
        const noise::LayerParamIndex x = noise::layerParamIndex(t, n);
        ids.noiseCount[layer] = noise::kNumLayerParams;
        // Copies as many entries as a layer has parameters. The rest of the row keeps the
        // constructor's -1, and the header's static_assert ensures the row is long enough.
        std::copy(x.idx.begin(), x.idx.end(), ids.noise[layer].begin());
        ids.noiseOn[layer] = x[noise::On];
        ids.noiseToF1[layer] = x[noise::F1];
        ids.noiseToF2[layer] = x[noise::F2];
    }

    for (int m = 0; m < kMacros; ++m)
        ids.macro[size_t(m)] = macroParamGroup(m).resolve(t).value;
    const VoiceParamIndex v = voiceParamIndex(t);
    ids.voiceMode = v.mode;
    ids.voiceCount = v.count;
    ids.voicePorta = v.porta;
    ids.voiceGlide = v.glide;
    ids.voiceAlways = v.always;
    ids.voiceScaled = v.scaled;
    ids.voiceVelCurve = v.velCurve;
    ids.voiceGlobalVel = v.globalVel;
    ids.masterGain = v.masterGain;
    ids.voiceBendRange = v.bendRange;
    ids.mpeOn = v.mpeOn;
    ids.mpeBendRange = v.mpeBendRange;
    ids.voiceTuning = v.tuning;
    ids.voiceVelResponse = v.velResponse;
    ids.voiceMidiChannel = v.midiChannel;

    for (int s = 0; s < kFxSlots; ++s) {
        ids.fx[size_t(s)] = fxSlotParamGroup(s).resolve(t);
    }

    // Cards can have fewer instances than the row has places; the places left over stay at -1. The
    // row is chosen by cardIndex(), not by the loop's position.
    for (const flow::Card c : flow::kCards)
        for (int i = 0; i < flow::cardInstances(c); ++i)
            ids.flowBase[flow::cardIndex(c)][size_t(i)] = flow::flowParamGroup(c, i).resolve(t).param[0];

    ids.captureOn = deck::captureParamGroup().resolve(t).on;
    ids.voiceCeiling = v.ceiling;

    // An engine kind whose description has no voice hooks gets a default-constructed set, so every
    // kind can be indexed.
    for (int e = 0; e < osc::kNumEngineTypes; ++e)
        ids.voiceHooks[size_t(e)] = osc::engineDesc(osc::EngineType(e)).voice.value_or(osc::VoiceHooks{});

    ids.chopArm = chop::ParamIndex::resolve(t).global[chop::kArm];

    // Sized from the registry, so a parameter's index is also its index here.
    ids.hostVisible.resize(size_t(t.size()));
    for (int i = 0; i < t.size(); ++i)
        ids.hostVisible[size_t(i)] = t.specs[size_t(i)].hostVisible ? 1 : 0;
    return ids;
}

} // namespace vtl
