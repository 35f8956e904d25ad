#include "core/ModSrc.h"
#include "core/Numeric.h"
#include "core/Params.h"
#include "engine/CompiledRoute.h"
#include "engine/PatchSnapshot.h"
#include "engine/SynthEngine.h"
#include "mod/LfoParams.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace vtl {

void SynthEngine::controlUpdate() noexcept
{
    // Only the destinations of global groups differ from plain_ since the
    // last step (voices restore what they override), unless plain_ or the
    // snapshot changed.
    const bool whole = valuesChanged_;
    if (whole) {
        std::copy(plain_.begin(), plain_.end(), control_.begin());
    } else {
        for (const DestGroup& g : snapshot_->groups)
            if (g.param >= 0 && size_t(g.param) < control_.size())
                control_[size_t(g.param)] = plain_[size_t(g.param)];
    }

    VoiceContext& c = ctx_;
    c.snapshot = snapshot_;
    c.hostTime = &chunkTime_;
    c.sampleRate = sampleRate_;
    c.effectMode = effect_;
    c.subBlockOffset = subBlockOffset_;
    c.sampleCounter = sampleCounter_;
    c.globalLfos = lfos_.data();
    for (int m = 0; m < kMacros; ++m)
        c.globalSources[size_t(int(ModSrc::Macro1) + m)] = clampSafe(macros_[size_t(m)], 0.0f, 1.0f);
    c.globalSources[size_t(ModSrc::ModWheel)] = notes_.modWheel();
    c.globalSources[size_t(ModSrc::Aftertouch)] = notes_.channelPressure();
    c.globalSources[size_t(ModSrc::PitchBend)] = clampSafe(notes_.pitchBend() * 0.5f + 0.5f, 0.0f, 1.0f);
    c.mpeOn = value(ids_.mpeOn, 0.0f) > 0.5f ? 1 : 0;
    c.mpeBendRange = value(ids_.mpeBendRange, 48.0f);
    c.bend = notes_.pitchBend() * (ids_.voiceBendRange >= 0 ? value(ids_.voiceBendRange, 2.0f) : 2.0f);
    c.tuning = value(ids_.voiceTuning, 440.0f);
    c.velocityScaling = value(ids_.voiceGlobalVel, 0.0f) > 0.5f ? 1 : 0;
    c.serialFilters = ids_.filtRouting >= 0 && value(ids_.filtRouting, 1.0f) < 0.5f ? 1 : 0;
    c.quality = renderQuality_;

    // Global LFOs. Their values also stand for the LFO sources wherever
    // modulation is evaluated without a voice. In the effect build only a
    // route from an LFO reads them (directly, as a mono LFO, or through an
    // LFO's moved points) and no voice is shown, so without one they rest.
    const bool lfosRead = !effect_ || snapshot_->lfosUsed != 0;
    if (lfosRead && snapshot_->lfoTables.size() >= size_t(kLfos)) {
        for (int i = 0; i < kLfos; ++i)
            c.globalLfoValues[size_t(i)] =
                lfos_[size_t(i)].advance(lfoParams_[size_t(i)], snapshot_->lfoTables[size_t(i)], kGrid, chunkTime_,
                                         subBlockOffset_, c.globalSources.data());
        for (int i = 0; i < kLfos; ++i)
            c.globalSources[size_t(int(ModSrc::Lfo1) + i)] = c.globalLfoValues[size_t(i)];
    }

    // Global destinations follow the focus voice when there is one.
    Voice* focus = snapshot_->groups.empty() ? nullptr : const_cast<Voice*>(newestVoice());
    // Its sources are those of the last step, or, where that step had no
    // route to make them for, this step's.
    if (focus != nullptr && focus->sourcesStale)
        focus->updateSources(c);
    const std::vector<CompiledRoute>& routes = snapshot_->routes;
    for (const DestGroup& g : snapshot_->groups) {
        if (g.perVoice || g.param < 0 || size_t(g.param) >= control_.size() || g.param >= table_.size() || g.first < 0
            || g.count < 0 || size_t(g.first) + size_t(g.count) > routes.size())
            continue;
        float offset;
        if (focus != nullptr) {
            offset = focus->destOffset(c, g, true);
            for (int r = g.first; r < g.first + g.count; ++r) {
                const int slot = routes[size_t(r)].slot();
                put(live_->routeValue[size_t(slot)], focus->routeValues[size_t(slot)]);
            }
        } else {
            offset = groupOffset(c.globalSources.data(), g);
        }
        float& v = control_[size_t(g.param)];
        v = applyGroupOffset(table_.specs[size_t(g.param)], v, offset);
    }

    for (int m = 0; m < kMacros; ++m)
        macros_[size_t(m)] = value(ids_.macro[size_t(m)], 0.0f);

    if (whole) {
        std::copy(control_.begin(), control_.end(), module_.begin());
        valuesChanged_ = false;
        moduleMoved();
    } else {
        bool moved = false;
        for (const DestGroup& g : snapshot_->groups)
            if (g.param >= 0 && size_t(g.param) < module_.size()) {
                const float v = control_[size_t(g.param)];
                float& m = module_[size_t(g.param)];
                moved = moved || std::bit_cast<uint32_t>(v) != std::bit_cast<uint32_t>(m);
                m = v;
            }
        if (moved)
            moduleMoved();
    }
    // The oscillators' switches, blend masks and order read the control
    // values, which equal the module values here.
    if (ctx_.valuesSerial == 0 || oscillatorsSerial_ != ctx_.valuesSerial) {
        updateOscillators();
        oscillatorsSerial_ = ctx_.valuesSerial;
    }

    // The effect build's voice only carries modulation sources: without a
    // route nothing reads them, and it rests.
    if (effect_ && routes.empty())
        return;
    leaving_.follow(c);
    for (int i = 0; i < kVoices; ++i) {
        Voice& v = voices_[size_t(i)];
        if (!v.active)
            continue;
        v.control(c, true);
        v.restoreOverrides(c);
    }
}

float SynthEngine::groupOffset(const float* sources, const DestGroup& group) noexcept
{
    const CompiledRoute* routes = snapshot_->routes.data();
    const float sum = vtl::groupOffset(group, routes, sources, engineRandom_.data(), routeScratch_.data());
    for (int r = group.first; r < group.first + group.count; ++r) {
        const int slot = routes[r].slot();
        put(live_->routeValue[size_t(slot)], routeScratch_[size_t(slot)]);
    }
    return sum;
}

void SynthEngine::updateOscillators() noexcept
{
    VoiceContext& c = ctx_;
    c.anySolo = 0;
    if (effect_) {
        // No voice renders oscillators: blend masks and order are not read.
        c.oscOn.fill(0);
        return;
    }
    for (int k = 0; k < kNumOscillators; ++k) {
        const osc::OscParamIds& o = ids_.osc[size_t(k)];
        const bool on =
            !effect_ && value(o.on, 0.0f) > 0.5f && snapshot_ != nullptr && snapshot_->engineSets[size_t(k)] != nullptr;
        c.oscOn[size_t(k)] = on ? 1 : 0;
        if (on && value(o.solo, 0.0f) > 0.5f)
            c.anySolo = 1;
        uint8_t mask = 0;
        for (int s = 0; s < osc::kNumBlendSlots; ++s) {
            const int mode = truncClamp(value(o.blendMode[s], 0.0f), -1000, 1000);
            const int src = truncClamp(value(o.blendSource[s], 0.0f), -1000, 1000);
            if (mode != 0 && src >= 0 && src < kNumOscillators && src != k)
                mask |= uint8_t(1u << src);
        }
        c.blendMasks[size_t(k)] = mask;
    }

    // Every oscillator after the ones it reads; members of cycles last.
    uint32_t placed = 0;
    int count = 0;
    for (int pass = 0; pass < kNumOscillators && count < kNumOscillators; ++pass)
        for (int k = 0; k < kNumOscillators; ++k)
            if (!(placed & (1u << k)) && (c.blendMasks[size_t(k)] & ~placed) == 0) {
                c.oscOrder[size_t(count++)] = k;
                placed |= 1u << k;
            }
    for (int k = 0; k < kNumOscillators; ++k)
        if (!(placed & (1u << k)))
            c.oscOrder[size_t(count++)] = k;
}

void SynthEngine::fxTriggers(const float* inLeft, const float* inRight, int n) noexcept
{
    // An onset starts envelopes, redraws the random values and restarts the
    // LFOs; without a modulation route none of them is read.
    const EffectTriggers::Edges edges =
        triggers_.update(inLeft, inRight, n, !snapshot_->routes.empty(), notes_.effectNotes() > 0, chunkTime_, subTime_,
                         subBlockOffset_);
    const auto& rising = edges.rising;
    const auto& falling = edges.falling;

    voices_.keepActive(0);
    Voice& v = voices_[0];
    if (snapshot_->routes.empty())
        return; // nothing reads the envelopes, random values or LFOs started below
    int first = EffectTriggers::Transient;
    for (int e = 0; e < Voice::kEnvelopes; ++e) {
        const int32_t idx = ids_.env[size_t(e)][mod::EnvParamIndex::Trigger];
        const int src = idx >= 0 ? truncClamp(moduleValue(idx, 0.0f), 0, 3) : int(EffectTriggers::Transient);
        if (e == 0)
            first = src;
        if (rising[size_t(src)])
            v.envelopes[size_t(e)].noteOn(false);
        else if (falling[size_t(src)])
            v.envelopes[size_t(e)].noteOff();
    }
    if (rising[size_t(first)])
        notes_.effectOnset(v);
}

} // namespace vtl
