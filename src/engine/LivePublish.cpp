/*
 * Copies what the engine is playing into the relaxed atomics of the live state for the editor's
 * display. The per-voice note, level and envelope rows come first, then the values of one focus
 * voice, the newest one, and last the macros and what the runner and the note path publish
 * themselves. Without a focus voice the envelope display is zeroed and the LFO rows show the
 * engine's global LFOs.
 */
#include "engine/PatchSnapshot.h"
#include "engine/SynthEngine.h"
#include "patch/PatchData.h"

#include <algorithm>

namespace vtl {

void SynthEngine::publishLive() noexcept
{
    LiveState& L = *live_;

    int count = 0;
    for (int i = 0; i < kVoices; ++i) {
        const Voice& v = voices_[size_t(i)];
        // In the effect build voice 0 is the modulation voice, not a played note, so it stays out
        // of the note display and the count.
        const bool shown = v.active && !(effect_ && i == 0);
        put(L.voiceNote[size_t(i)], shown ? v.note : -1);
        put(L.voiceLevel[size_t(i)], shown ? v.envelopes[0].level : 0.0f);
        count += shown ? 1 : 0;
    }
    put(L.voiceCount, count);

    const int envCount = snapshot_ != nullptr && snapshot_->patch
        ? std::clamp(snapshot_->patch->env.count, kNumEnvShown, kMaxEnv)
        : kNumEnvShown;
    for (int i = 0; i < kVoices; ++i) {
        const Voice& v = voices_[size_t(i)];
        // The 40 voices need a 64-bit mask; shifting a 32-bit 1 would be undefined from voice 32
        // on.
        const uint64_t bit = uint64_t(1) << i;
        if (v.active && v.fadeRate <= 0.0f) {
            for (int e = 0; e < envCount; ++e) {
                put(L.voiceEnvStage[size_t(i)][size_t(e)], int(v.envelopes[size_t(e)].stage));
                put(L.voiceEnvLevel[size_t(i)][size_t(e)], v.envelopes[size_t(e)].level);
            }
            // The bit records that this voice has envelope values on display, so the branch below
            // clears all its rows once when it ends or starts to fade, not on every call.
            shownEnvMask_ |= bit;
        } else if (shownEnvMask_ & bit) {
            for (int e = 0; e < kMaxEnv; ++e) {
                put(L.voiceEnvStage[size_t(i)][size_t(e)], 0);
                put(L.voiceEnvLevel[size_t(i)][size_t(e)], 0.0f);
            }
            shownEnvMask_ &= ~bit;
        }
    }

    const Voice* focus = newestVoice();
    if (focus == nullptr) {
        put(L.focusNote, -1);
        put(L.focusVelocity, 0.0f);
        for (int e = 0; e < Voice::kEnvelopes; ++e) {
            put(L.focusEnvStage[size_t(e)], 0);
            put(L.focusEnvLevel[size_t(e)], 0.0f);
        }
        for (int i = 0; i < kLfos; ++i) {
            put(L.lfoValue[size_t(i)], ctx_.globalLfoValues[size_t(i)]);
            put(L.lfoPhase[size_t(i)], float(lfos_[size_t(i)].phase));
        }
    } else {
        // A released focus voice shows no note, while its envelope stages and levels below still
        // follow the release.
        put(L.focusNote, focus->released || effect_ ? -1 : focus->note);
        put(L.focusVelocity, focus->velocity);
        for (int e = 0; e < Voice::kEnvelopes; ++e) {
            put(L.focusEnvStage[size_t(e)], int(focus->envelopes[size_t(e)].stage));
            put(L.focusEnvLevel[size_t(e)], focus->envelopes[size_t(e)].level);
        }
        const uint16_t used = snapshot_ != nullptr ? snapshot_->lfosUsed : 0;
        for (int i = 0; i < kLfos; ++i) {
            // An LFO whose bit is set in lfosUsed shows the focus voice's own copy; the others
            // show the engine's global one.
            const bool own = (used >> i) & 1u;
            put(L.lfoValue[size_t(i)], own ? focus->lfoValues[size_t(i)] : ctx_.globalLfoValues[size_t(i)]);
            put(L.lfoPhase[size_t(i)], float(own ? focus->lfos[size_t(i)].phase : lfos_[size_t(i)].phase));
        }
        if (snapshot_ != nullptr) {
            const std::vector<int32_t>& slots = snapshot_->voiceSlotByParam;
            // Two numberings meet here: the display row goes by the route's index, the voice's
            // value by its slot(). Routes whose destination has no voice slot are skipped.
            for (const CompiledRoute& r : snapshot_->routes)
                if (r.index >= 0 && r.index < kRouteSlots && r.dst >= 0 && size_t(r.dst) < slots.size()
                    && slots[size_t(r.dst)] >= 0)
                    put(L.routeValue[size_t(r.index)], focus->routeValues[size_t(r.slot())]);
        }
        for (int k = 0; k < Voice::kOscillators; ++k) {
            put(L.oscMeter[size_t(k)], focus->oscillators[size_t(k)].meter);
            put(L.oscPosition[size_t(k)], focus->displayPosition(snapshot_, k));
        }
        for (int n = 0; n < Voice::kNoiseLayers; ++n)
            put(L.noiseMeter[size_t(n)], focus->noise[size_t(n)].level);
        for (int f = 0; f < Voice::kFilters; ++f)
            put(L.filterMeter[size_t(f)], focus->filterMeter[size_t(f)]);
    }

    for (int m = 0; m < kMacros; ++m)
        put(L.macro[size_t(m)], macros_[size_t(m)]);
    runner_.publish(L);
    notes_.publish(L);
}

} // namespace vtl
