/*
 * Renders up to one chunk of a voice and adds it to the shared output buses. render() makes the
 * amplitude curve, then the noise layers, then the oscillators in blend order; these add to their
 * own buses and to the filter inputs, and the filters run last on what has gathered there. Filter
 * inputs carry no amplitude: it is applied to the filter's output. The settings come from the last
 * control step, and several short renders may share one, with rampCounter carrying the ramps
 * across them. Zero bits record which buffers are known to be silent, so any code that writes such
 * a buffer has to clear its bit.
 */
#include "engine/EngineIds.h"
#include "engine/InstancePool.h"
#include "engine/PatchSnapshot.h"
#include "engine/Voice.h"
#include "osc/OscParams.h"

#include <algorithm>
#include <cmath>

namespace vtl {

namespace {

// A filter without input keeps running until its output peak falls to this level, so its ringing
// is not cut off.
constexpr float kSilentPeak = 1e-6f;

// The oscillator's mix into its buses, each a separate pass over restrict
// pointers so that it vectorises; per sample the arithmetic of one loop
// over all of them. addScaled takes the output before its level g.
void addScaled(float* __restrict busL, float* __restrict busR, const float* __restrict l, const float* __restrict r,
               float g, const float* __restrict ramp, const float* __restrict amp, int n) noexcept
{
    // The buses must not overlap the inputs or each other, as __restrict promises the compiler.
    for (int j = 0; j < n; ++j) {
        const float d = ramp[j] * amp[j];
        busL[j] += d * (g * l[j]);
        busR[j] += d * (g * r[j]);
    }
}

// addScaled with every ramp value 1 (ramp[j] * amp[j] is amp[j]).
void addScaled(float* __restrict busL, float* __restrict busR, const float* __restrict l, const float* __restrict r,
               float g, const float* __restrict amp, int n) noexcept
{
    for (int j = 0; j < n; ++j) {
        busL[j] += amp[j] * (g * l[j]);
        busR[j] += amp[j] * (g * r[j]);
    }
}

// The sub is one signal for both channels. `direct` is 0 once either filter takes the sub, so it
// does not also reach its own bus.
void addSub(float* __restrict subL, float* __restrict subR, const float* __restrict sub, float direct,
            const float* __restrict amp, int n) noexcept
{
    for (int j = 0; j < n; ++j) {
        subL[j] += direct * sub[j] * amp[j];
        subR[j] += direct * sub[j] * amp[j];
    }
}

// Adds to a filter's input, hence without the amplitude, which filterToBus() applies later.
void addSend(float* __restrict outL, float* __restrict outR, const float* __restrict l, const float* __restrict r,
             const float* __restrict send, float subGain, const float* __restrict sub, int n) noexcept
{
    for (int j = 0; j < n; ++j) {
        outL[j] += l[j] * send[j] + subGain * sub[j];
        outR[j] += r[j] * send[j] + subGain * sub[j];
    }
}

void addSend(float* __restrict outL, float* __restrict outR, const float* __restrict l, const float* __restrict r,
             const float* __restrict send, int n) noexcept
{
    for (int j = 0; j < n; ++j) {
        outL[j] += l[j] * send[j];
        outR[j] += r[j] * send[j];
    }
}

} // namespace

// Returns whether the voice is still active afterwards. `offset` applies to the shared buses only;
// the voice's own buffers are filled from 0 at each call.
bool Voice::render(const VoiceContext& given, float* const* left, float* const* right, int offset, int count) noexcept
{
    const VoiceContext& ctx = endsOn != nullptr ? *endsOn : given;
    // Cleared before the early returns, so a call that renders nothing reports no bus as written.
    writtenBuses = 0;
    if (!active || ctx.effectMode)
        return active != 0;
    const int n = std::min(count, kChunk);
    if (n < 1 || offset < 0 || offset + n > kChunk)
        return true; // nothing to render; the voice is active
    const PatchSnapshot* snap = ctx.snapshot;

    // Amplitude: half the envelope level, times the fade.
    if (fadeRate <= 0.0f && envelopes[0].holds(envParams[0])) {
        std::fill_n(amp, n, envelopes[0].level * 0.5f); // the held level the run fills, halved
    } else {
        envelopes[0].render(envParams[0], amp, n);
        if (fadeRate > 0.0f) {
            for (int j = 0; j < n; ++j) {
                // The rate is a step per sample: from 1 at 0.01 the gain reaches 0 after about 100
                // samples and stays there.
                fadeGain = std::max(fadeGain - fadeRate, 0.0f);
                amp[j] *= 0.5f * fadeGain;
            }
        } else {
            for (int j = 0; j < n; ++j)
                amp[j] *= 0.5f;
        }
    }

    for (int f = 0; f < kFilters; ++f) {
        // The whole chunk is cleared, not just n samples, because the zero bit speaks for the full
        // buffer.
        if (!(filterZero & (1u << f))) {
            std::fill_n(filterLeft[f], kChunk, 0.0f);
            std::fill_n(filterRight[f], kChunk, 0.0f);
            filterZero = uint8_t(filterZero | (1u << f));
        }
    }
    bool hasInput[kFilters] = {false, false};
    // Noise comes before the oscillators because they can read a layer's mono signal as a blend
    // source.
    for (int layer = 0; layer < kNoiseLayers; ++layer)
        renderNoise(ctx, layer, left, right, offset, n, hasInput);

    if (snap != nullptr)
        for (int32_t k : ctx.oscOrder)
            if (k >= 0 && k < kOscillators && enabled[size_t(k)])
                renderOscillator(ctx, k, left, right, offset, n, hasInput);

    // Only after noise and oscillators have read it, as both take their ramps from the same
    // position.
    rampCounter = std::min(rampCounter + n, kChunk);

    // A send wrote into the filter's input (hasInput) or the filter runs in place below.
    for (int f = 0; f < kFilters; ++f)
        if (hasInput[f])
            filterZero = uint8_t(filterZero & ~(1u << f));

    // Filter 1, into bus 11 or (serial) into filter 2.
    bool forceSecond = false;
    if ((!hasInput[0] && filterPeak[0] <= kSilentPeak) || ctx.ids == nullptr || ctx.ids->filter[0].cut < 0) {
        decayFilter(0);
    } else {
        runFilter(0, n);
        if (ctx.serialFilters) {
            // In series, filter 1 adds to whatever the sends already put into filter 2 and writes
            // no bus of its own. Filter 2 must then run even if no send fed it, which forceSecond
            // ensures.
            for (int j = 0; j < n; ++j) {
                filterLeft[1][j] += filterLeft[0][j];
                filterRight[1][j] += filterRight[0][j];
            }
            forceSecond = true;
        } else {
            filterToBus(0, left[graph::Filter1] + offset, right[graph::Filter1] + offset, n);
            writtenBuses |= 1u << graph::Filter1;
        }
    }

    // Filter 2, into bus 12.
    if (!forceSecond && !hasInput[1] && filterPeak[1] <= kSilentPeak) {
        decayFilter(1);
    } else if (ctx.ids == nullptr || ctx.ids->filter[1].cut < 0) {
        decayFilter(1);
    } else {
        runFilter(1, n);
        filterToBus(1, left[graph::Filter2] + offset, right[graph::Filter2] + offset, n);
        writtenBuses |= 1u << graph::Filter2;
    }

    // The voice ends when its envelope has finished or its fade has reached 0. The engine starts
    // and pending restarts are cleared with it, so a finished voice keeps no restart waiting.
    if (!envelopes[0].active() || (fadeRate > 0.0f && fadeGain <= 0.0f)) {
        active = 0;
        started.fill(0);
        switched = restartWaiting = 0;
        dropRestarts();
    }
    return active != 0;
}

void Voice::renderNoise(const VoiceContext& ctx, int layer, float* const* left, float* const* right, int offset, int n,
                        bool hasInput[kFilters]) noexcept
{
    float* mono = noiseMono[layer];
    // Cleared before the early returns below, so a layer that is absent or off blends as silence
    // and not as its last chunk.
    if (!(noiseMonoZero & (1u << layer))) {
        std::fill_n(mono, kChunk, 0.0f);
        noiseMonoZero = uint8_t(noiseMonoZero | (1u << layer));
    }
    if (!noisePresent[size_t(layer)])
        return;
    if (!noiseOn[size_t(layer)]) {
        noise[size_t(layer)].silence(n); // nothing of a layer that is off is heard
        return;
    }
    const NoiseData* data = ctx.snapshot != nullptr ? ctx.snapshot->content.noise[size_t(layer)].get() : nullptr;
    float* l = noiseLeft[layer];
    float* r = noiseRight[layer];
    noise[size_t(layer)].render(noiseValues[size_t(layer)].data(), data, l, r, n);

    const Ramps& ramps = noiseRamps[size_t(layer)];
    const float v = noiseVelocity;
    float* busL = left[graph::Noise + layer] + offset;
    float* busR = right[graph::Noise + layer] + offset;
    writtenBuses |= 1u << (graph::Noise + layer);
    const int c = rampCounter;
    float ramp[kChunk];
    ramps.direct.fill(c, ramp, n);
    noiseMonoZero = uint8_t(noiseMonoZero & ~(1u << layer));
    for (int j = 0; j < n; ++j) {
        // The blend signal is the plain mean of both channels, taken before velocity, ramp and
        // amplitude.
        mono[j] = (l[j] + r[j]) * 0.5f;
        const float d = ramp[j] * v * amp[j];
        busL[j] += l[j] * d;
        busR[j] += r[j] * d;
    }
    const Ramp* sends[kFilters] = {&ramps.send1, &ramps.send2};
    for (int f = 0; f < kFilters; ++f) {
        // A closed send leaves the filter's input untouched and unmarked, so the filter can go
        // idle.
        if (!sends[f]->open())
            continue;
        hasInput[f] = true;
        sends[f]->fill(c, ramp, n);
        for (int j = 0; j < n; ++j) {
            const float s = ramp[j] * v;
            filterLeft[f][j] += l[j] * s;
            filterRight[f][j] += r[j] * s;
        }
    }
}

void Voice::renderOscillator(const VoiceContext& ctx, int k, float* const* left, float* const* right, int offset, int n,
                             bool hasInput[kFilters]) noexcept
{
    const PatchSnapshot& snap = *ctx.snapshot;
    if (!snap.engineSets[size_t(k)])
        return;
    // Called here as well as in the control step, so an engine start still waiting for the budget
    // gets another try at each render.
    playEngine(ctx, k);
    const Held& held = waitingOn[size_t(k)];
    if (!started[size_t(k)] && held.engine == nullptr) {
        // Waiting for the restart budget with nothing sounding before:
        // silent, and so as a blend source.
        if (!(oscMonoZero & (1u << k))) {
            std::fill_n(oscMono[k], kChunk, 0.0f);
            oscMonoZero = uint8_t(oscMonoZero | (1u << k));
        }
        return;
    }
    const osc::FrameParams& frame = frames[size_t(k)];

    osc::BlendInputs blend;
    for (int s = 0; s < osc::kNumBlendSlots; ++s) {
        if (frame.blendMode[s] == 0)
            continue;
        const int src = frame.blendSource[s];
        // oscOrder places a source before its readers, so this buffer already holds the present
        // chunk. An oscillator cannot read itself.
        if (src >= 0 && src < kOscillators && src != k)
            blend.source[s] = oscMono[src];
        else if (src == osc::kBlendNoise)
            blend.source[s] = noiseOn[0] ? noiseMono[0] : noiseOn[1] ? noiseMono[1] : nullptr;
        else if (src >= osc::kBlendFirstLfo && src < osc::kBlendFirstLfo + kLfos) {
            const int j = src - osc::kBlendFirstLfo;
            // Turns the LFO's 0..1 into -1..1, so 0.5 becomes 0; the value stays constant for the
            // whole render.
            std::fill_n(lfoBuffers[j], n, 2.0f * lfoValues[size_t(j)] - 1.0f);
            blend.source[s] = lfoBuffers[j];
        }
    }

    oscMonoZero = uint8_t(oscMonoZero & ~(1u << k));
    if (started[size_t(k)]) {
        oscillators[size_t(k)].render(engineFor(&snap, k), frame, blend, ctx.hostTime, &snap.content.osc[size_t(k)],
                                      oscLeft, oscRight, oscSub, oscMono[k], n);
    } else {
        // The engine the note sounded on, until the new one starts.
        osc::FrameParams own = frame;
        // The frame describes the new engine, so the type has to be set back to that of the engine
        // still playing.
        own.engine = held.type;
        oscillators[size_t(k)].render(held.engine, own, blend, ctx.hostTime, held.content, oscLeft, oscRight, oscSub,
                                      oscMono[k], n);
    }
    if (restartFade[size_t(k)] < restartFadeLength)
        crossfadeRestart(ctx, k, blend, n);
    // Only after rendering, because the mono signal may be another oscillator's blend source.
    if (!audible[size_t(k)])
        return;

    const Ramps& ramps = oscRamps[size_t(k)];
    const float g = oscVelocity[size_t(k)];
    const float b1 = subSend[0] ? 1.0f : 0.0f;
    const float b2 = subSend[1] ? 1.0f : 0.0f;
    const float subDirect = 1.0f - std::max(b1, b2);
    // Without a sub (its buffer is +0) or a send (its ramp is 0), a term
    // adds a zero: those passes are skipped.
    const bool subOn = frame.sub > 0.0f;
    const int c = rampCounter;
    float L[kChunk], R[kChunk], S[kChunk], ramp[kChunk];
    // A ramp resting at 1 changes nothing, so the shorter loop gives the same result.
    if (ramps.direct.steady() && ramps.direct.start == 1.0f) {
        addScaled(left[k] + offset, right[k] + offset, oscLeft, oscRight, g, amp, n);
    } else {
        ramps.direct.fill(c, ramp, n);
        addScaled(left[k] + offset, right[k] + offset, oscLeft, oscRight, g, ramp, amp, n);
    }
    writtenBuses |= 1u << k;
    if (subOn) {
        for (int j = 0; j < n; ++j)
            S[j] = g * oscSub[j];
        addSub(left[graph::Sub] + offset, right[graph::Sub] + offset, S, subDirect, amp, n);
        writtenBuses |= 1u << graph::Sub;
    }
    const Ramp* sends[kFilters] = {&ramps.send1, &ramps.send2};
    const float subGains[kFilters] = {b1, b2};
    bool scaled = false; // L and R made
    for (int f = 0; f < kFilters; ++f) {
        // A closed send is still visited if the filter takes the sub.
        if (!sends[f]->open() && !(subOn && subGains[f] != 0.0f))
            continue;
        if (!scaled) {
            // Made at most once and only when a filter needs them, then shared by both filters.
            for (int j = 0; j < n; ++j) {
                L[j] = g * oscLeft[j];
                R[j] = g * oscRight[j];
            }
            scaled = true;
        }
        float s[kChunk];
        sends[f]->fill(c, s, n);
        if (subOn)
            addSend(filterLeft[f], filterRight[f], L, R, s, subGains[f], S, n);
        else
            addSend(filterLeft[f], filterRight[f], L, R, s, n);
    }
    const bool sub = frame.sub > 0.0f;
    hasInput[0] = hasInput[0] || ramps.send1.open() || (subSend[0] && sub);
    hasInput[1] = hasInput[1] || ramps.send2.open() || (subSend[1] && sub);
}

void Voice::crossfadeRestart(const VoiceContext& ctx, int k, const osc::BlendInputs& blend, int n) noexcept
{
    const int length = restartFadeLength;
    const int done = restartFade[size_t(k)];
    // Smoothstep from 0 to 1 over the fade: no corner at either end.
    float in[kChunk];
    // Halfway through the fade t = 0.5 gives 0.25 * 2 = 0.5; a quarter of the way gives 0.0625 *
    // 2.5, about 0.16.
    for (int j = 0; j < n; ++j) {
        const float t = std::min(float(done + j + 1) / float(length), 1.0f);
        in[j] = t * t * (3.0f - 2.0f * t);
    }
    float* mono = oscMono[k];
    for (int j = 0; j < n; ++j) {
        oscLeft[j] *= in[j];
        oscRight[j] *= in[j];
        oscSub[j] *= in[j];
        mono[j] *= in[j];
    }
    // The old engine plays on in a host of its own with the gain 1 - in, so the two gains add up
    // to 1. Without an old engine the new one simply fades in.
    Held& out = leaving[size_t(k)];
    if (out.engine != nullptr) {
        osc::FrameParams own = frames[size_t(k)];
        own.engine = out.type;
        float l[kChunk], r[kChunk], s[kChunk], m[kChunk];
        leavingHosts[size_t(k)].render(out.engine, own, blend, ctx.hostTime, out.content, l, r, s, m, n);
        for (int j = 0; j < n; ++j) {
            const float g = 1.0f - in[j];
            oscLeft[j] += g * l[j];
            oscRight[j] += g * r[j];
            oscSub[j] += g * s[j];
            mono[j] += g * m[j];
        }
    }
    // The position carries the fade over several renders; at the end the old engine is let go.
    restartFade[size_t(k)] = std::min(done + n, length);
    if (restartFade[size_t(k)] >= length)
        out = Held{};
}

void Voice::runFilter(int f, int n) noexcept
{
    filterZero = uint8_t(filterZero & ~(1u << f));
    float* l = filterLeft[f];
    float* r = filterRight[f];
    // Made at the first run after a control step; further renders within that step reuse them.
    if (filterParamsDue[size_t(f)]) {
        const FilterInputs& in = filterInputs[size_t(f)];
        filterParams[size_t(f)] = filter::makeParams(in.index, in.values.data(), in.pitch, in.env, in.velocity);
        filterParams[size_t(f)].oversample = in.quality;
        filterParamsDue[size_t(f)] = 0;
    }
    filters[size_t(f)].process(filterParams[size_t(f)], l, r, n);
    float peak = 0.0f;
    for (int j = 0; j < n; ++j) {
        // A NaN or infinity in either channel silences that sample in both, so it reaches neither
        // the bus nor the peak.
        if (!std::isfinite(l[j]) || !std::isfinite(r[j]))
            l[j] = r[j] = 0.0f;
        peak = std::max({peak, std::abs(l[j]), std::abs(r[j])});
    }
    filterPeak[size_t(f)] = peak;
}

void Voice::filterToBus(int f, float* busL, float* busR, int n) noexcept
{
    const float* l = filterLeft[f];
    const float* r = filterRight[f];
    float u = 0.0f;
    for (int j = 0; j < n; ++j) {
        busL[j] += l[j] * amp[j];
        busR[j] += r[j] * amp[j];
        u = std::max(u, std::abs(l[j]));
    }
    float& meter = filterMeter[size_t(f)];
    // The meter rises fast and falls slowly: from 0.2 a peak of 1 lifts it to 0.6, while silence
    // lowers it only to 0.196.
    meter += (std::min(u, 1.0f) - meter) * (u > meter ? 0.5f : 0.02f);
}

void Voice::decayFilter(int f) noexcept
{
    filterMeter[size_t(f)] *= 0.9f;
    // With the peak at 0 the filter stays idle until new input arrives.
    filterPeak[size_t(f)] = 0.0f;
}

} // namespace vtl
