/*
 * One control step of a voice: modulation, envelopes, LFOs and parameter values become the
 * settings that the audio rendering reads. The step reads the sources, lays the voice's modulated
 * values over the value array shared with the other voices, moves the envelopes and LFOs on, and
 * then sets up oscillators, noise layers and filters from that array. Marks in `derived` remember
 * what was already made from unchanged values, so a quiet step does little more than follow pitch
 * and ramps. After a step the shared array still carries this voice's values, so
 * restoreOverrides() has to run before another voice uses it.
 */
#include "core/HostTime.h"
#include "engine/EngineIds.h"
#include "engine/InstancePool.h"
#include "engine/PatchSnapshot.h"
#include "engine/Voice.h"

#include "core/ModSrc.h"
#include "core/Numeric.h"
#include "mod/LfoParams.h"
#include "patch/ParamRegistry.h"
#include "patch/PatchData.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace vtl {

namespace {

// First source code of each bank: member i has the code base + i, so the third envelope is source
// 2.
constexpr int kEnvSources = 0;
constexpr int kLfoSources = int(ModSrc::Lfo1);
constexpr int kOscSources = int(ModSrc::OscA);
constexpr int kNoiseSources = int(ModSrc::Noise);
constexpr int kFilterSources = int(ModSrc::Filter1);

// The natural logarithm of 24: it scales a release of 12 to 1 in frameFromValues(), as ln(2 * 12)
// / ln 24.
constexpr float kLnOf24 = 3.1780539f;

// updateSources() writes the banks by offset alone, so overlapping banks would silently overwrite
// each other.
static_assert(kEnvSources + kNumEnvelopes == kLfoSources && kLfoSources + kNumLfos <= int(ModSrc::Macro1),
              "envelopes, then LFOs, before the macros");
static_assert(kOscSources + kNumOscillators == kNoiseSources && kNoiseSources + kNumNoiseLayers == kFilterSources,
              "oscillator, noise and filter meters side by side");

// The per-voice slot of a per-voice group, or -1 when it takes no part.
int voiceSlot(const PatchSnapshot& snap, const DestGroup& g) noexcept
{
    if (!g.perVoice || g.param < 0 || size_t(g.param) >= snap.voiceSlotByParam.size())
        return -1;
    const int s = snap.voiceSlotByParam[size_t(g.param)];
    // A slot beyond the voice's own array counts as none: the parameter then keeps its shared
    // value for this voice.
    return s < Voice::kVoiceSlots ? s : -1;
}

// The parameter's normalised position 0..1 (0 when absent or min >= max).
float normalised(const float* values, int32_t index) noexcept
{
    if (index < 0 || values == nullptr)
        return 0.0f;
    const ParamTable& table = params();
    if (index >= table.size())
        return 0.0f;
    return table.specs[size_t(index)].toNorm(values[index]);
}

} // namespace

// Envelope and LFO values read here are those of the previous step, because control() calls this
// before it advances them; the filter meters are left by the last render. The copy of the global
// sources has to come first, since it overwrites the whole array.
void Voice::updateSources(const VoiceContext& ctx) noexcept
{
    // The engine's sources in one copy, then the voice's own over them
    // (PitchBend is the voice's only with MPE on).
    sources = ctx.globalSources;
    sourcesStale = 0;
    for (int e = 0; e < kEnvelopes; ++e)
        sources[size_t(kEnvSources + e)] = envelopes[size_t(e)].level;
    for (int j = 0; j < kLfos; ++j)
        sources[size_t(kLfoSources + j)] = lfoValues[size_t(j)];
    sources[size_t(ModSrc::Velocity)] = velocity;
    // Note 60 gives 60 / 127, about 0.47.
    sources[size_t(ModSrc::Key)] = clampSafe(float(note) / 127.0f, 0.0f, 1.0f);
    sources[size_t(ModSrc::Random)] = randomTable[0];
    sources[size_t(ModSrc::Alt)] = alt;
    // The factor makes a meter of 0.5 count as full; the noise layers below get there at 0.25.
    for (int k = 0; k < kOscillators; ++k)
        sources[size_t(kOscSources + k)] = clampSafe(2.0f * oscillators[size_t(k)].meter, 0.0f, 1.0f);
    for (int n = 0; n < kNoiseLayers; ++n)
        sources[size_t(kNoiseSources + n)] = clampSafe(4.0f * noise[size_t(n)].level, 0.0f, 1.0f);
    for (int f = 0; f < kFilters; ++f)
        sources[size_t(kFilterSources + f)] = clampSafe(2.0f * filterMeter[size_t(f)], 0.0f, 1.0f);
    sources[size_t(ModSrc::Pressure)] = pressure;
    sources[size_t(ModSrc::Slide)] = slide;
    // Maps a bend of -1..1 to 0..1, so a centred bend reads 0.5.
    if (ctx.mpeOn)
        sources[size_t(ModSrc::PitchBend)] = clampSafe(mpeBend * 0.5f + 0.5f, 0.0f, 1.0f);
}

float Voice::routeSource(uint16_t code, int routeIndex) const noexcept
{
    // The mask wraps the index into 0..kNumRouteSlots - 1, which works only while that count is a
    // power of two.
    return routeSourceValue(code, routeIndex & (kNumRouteSlots - 1), sources.data(), randomTable.data());
}

float Voice::destOffset(const VoiceContext& ctx, const DestGroup& group, bool record) noexcept
{
    if (ctx.snapshot == nullptr || group.count < 1)
        return 0.0f;
    return groupOffset(group, ctx.snapshot->routes.data(), sources.data(), randomTable.data(),
                       record ? routeValues.data() : nullptr);
}

// Lays the slot values of the last control step over the shared array without working them out
// again. Unlike restoreOverrides() it does not look at endsOn, so the caller has to pass the
// context the voice really plays on.
void Voice::applyOverrides(const VoiceContext& ctx) const noexcept
{
    if (ctx.snapshot == nullptr || ctx.values == nullptr)
        return;
    for (const DestGroup& g : ctx.snapshot->groups) {
        const int s = voiceSlot(*ctx.snapshot, g);
        if (s >= 0)
            ctx.values[g.param] = voiceValues[size_t(s)];
    }
}

void Voice::restoreOverrides(const VoiceContext& given) const noexcept
{
    // The same choice as in control(): the array to restore is the one this voice wrote into, not
    // the one of the context passed in.
    const VoiceContext& ctx = endsOn != nullptr ? *endsOn : given;
    if (ctx.snapshot == nullptr || ctx.values == nullptr || ctx.baseValues == nullptr)
        return;
    for (const DestGroup& g : ctx.snapshot->groups)
        if (g.perVoice && g.param >= 0)
            ctx.values[g.param] = ctx.baseValues[g.param];
}

// Keeps the derived settings only if nothing they were made from has moved; a serial of 0 never
// matches. It has to run after the overrides are in the shared array and before any stage that
// tests a mark in `derived`.
void Voice::checkDerived(const VoiceContext& ctx, bool overridesMoved) noexcept
{
    // Compared by bits, so a NaN equals itself and does not force a rebuild at every step.
    const auto same = [](const Humanise& a, const Humanise& b) {
        return std::bit_cast<std::array<uint32_t, 4>>(a) == std::bit_cast<std::array<uint32_t, 4>>(b);
    };
    if (ctx.valuesSerial != 0 && ctx.valuesSerial == derived.serial && ctx.values == derived.values
        && ctx.snapshot == derived.snapshot && !overridesMoved && same(humanise, derived.humanise))
        return;
    // Starting from an empty record drops the made and held marks together, so each stage below
    // rebuilds its part when it next gets there.
    derived = Derived{};
    derived.serial = ctx.valuesSerial;
    derived.values = ctx.values;
    derived.snapshot = ctx.snapshot;
    derived.humanise = humanise;
}

// With `advance` false the settings are derived at the present position: envelopes, LFOs and
// glides do not move. The order matters: overrides before anything reads `values`, envelope 0's
// parameters before the oscillators, the envelopes before the filters.
void Voice::control(const VoiceContext& given, bool advance) noexcept
{
    // A voice that ends on an earlier patch takes snapshot, ids and values from that one context,
    // so the indices always belong to the array they are used on.
    const VoiceContext& ctx = endsOn != nullptr ? *endsOn : given;
    const PatchSnapshot* snap = ctx.snapshot;
    const EngineIds* ids = ctx.ids;
    const float* values = ctx.values;
    if (ids == nullptr || values == nullptr)
        return;

    // Only routes read the sources (a voice's own LFO is one a route reads).
    if (snap == nullptr || !snap->routes.empty())
        updateSources(ctx);
    else
        sourcesStale = 1;

    // Per-voice destinations.
    bool overridesMoved = false;
    if (snap != nullptr && ctx.baseValues != nullptr && !snap->groups.empty()) {
        const ParamTable& table = params();
        for (const DestGroup& g : snap->groups) {
            const int s = voiceSlot(*snap, g);
            if (s < 0 || g.param >= table.size())
                continue;
            const float offset = destOffset(ctx, g, true);
            const float v = applyGroupOffset(table.specs[size_t(g.param)], ctx.baseValues[g.param], offset);
            float& slot = voiceValues[size_t(s)];
            // The context's serial leaves a voice's own overrides out, so their movement has to be
            // noticed here. If a route moves a value from 0.40 to 0.41 while the serial stands
            // still, this flag alone causes the rebuild.
            overridesMoved = overridesMoved || std::bit_cast<uint32_t>(v) != std::bit_cast<uint32_t>(slot);
            slot = v;
        }
        // Needed at every step, even if no slot moved, because the array was set back to the base
        // values after the previous one.
        applyOverrides(ctx);
    }
    checkDerived(ctx, overridesMoved);

    // Envelopes: the amplitude envelope always; the others when a route, a
    // filter or the patch's envelope count needs them.
    if (!(derived.envelopes & 1u)) {
        mod::envParamsFromValues(values, ids->env[0], envParams[0]);
        derived.envelopes |= 1u;
    }
    // In effect mode render() returns before it runs the amplitude envelope, so it moves here.
    // Otherwise render() moves it sample by sample, and a run here would advance it twice.
    if (ctx.effectMode && advance)
        envelopes[0].advance(envParams[0], kChunk);
    uint32_t needed = 1u | (snap != nullptr ? snap->envelopesUsed : 0u);
    for (int32_t e : ctx.filterEnvelopes)
        if (e >= 0 && e < kEnvelopes)
            needed |= 1u << e;
    const int count = snap != nullptr && snap->patch ? snap->patch->env.count : mod::EnvPatchData{}.count;
    // A count of 3 gives the mask 0b111, envelopes 0 to 2. The full count is handled apart because
    // shifting a 32-bit value by 32 is undefined.
    if (count >= kEnvelopes)
        needed = ~0u;
    else if (count > 1)
        needed |= (1u << count) - 1u;
    static_assert(kEnvelopes == 32, "needed holds one bit per envelope");
    // Visits the set bits from the lowest up, each pass clearing one: a mask of 0b10101 runs
    // envelopes 2 and 4, bit 0 having been dealt with above.
    for (uint32_t rest = needed & ~1u; rest != 0; rest &= rest - 1) {
        const int e = std::countr_zero(rest);
        mod::Envelope& env = envelopes[size_t(e)];
        // The mark alone is not enough: a release changes the stage without changing any value,
        // and the envelope must then run again.
        if ((derived.envHeld & (1u << e)) && env.stage == mod::EnvStage::Sustain)
            continue; // still held: a run would change nothing
        if (!(derived.envelopes & (1u << e))) {
            mod::envParamsFromValues(values, ids->env[size_t(e)], envParams[size_t(e)]);
            derived.envelopes |= 1u << e;
        }
        if (advance) {
            env.advance(envParams[size_t(e)], kChunk);
            if (env.holds(envParams[size_t(e)]))
                derived.envHeld |= 1u << e;
            else
                derived.envHeld &= ~(1u << e);
        }
    }

    // LFOs: a voice runs its own only when a route reads it and it is not mono.
    const HostTime& time = ctx.time();
    const bool anyRouted = snap != nullptr && (snap->lfosUsed & ((1u << kLfos) - 1u)) != 0;
    // With no LFO routed the global values are taken in one copy and the loop below runs zero
    // times.
    if (!anyRouted)
        lfoValues = ctx.globalLfoValues;
    for (int j = 0; j < (anyRouted ? kLfos : 0); ++j) {
        const bool routed = snap != nullptr && (snap->lfosUsed & (1u << j)) && size_t(j) < snap->lfoTables.size();
        // Made anew at each step and not marked in `derived`, since the host time goes in too and
        // can move while the values stand still.
        if (routed)
            lfoParams[size_t(j)] = mod::lfoParamsFromValues(values, ids->lfo[size_t(j)], time);
        // A mono LFO follows the engine's shared one. A voice's own LFO keeps its last value when
        // the step does not advance.
        const bool own = routed && !lfoParams[size_t(j)].mono;
        if (!own)
            lfoValues[size_t(j)] = ctx.globalLfoValues[size_t(j)];
        else if (advance)
            lfoValues[size_t(j)] = lfos[size_t(j)].advance(lfoParams[size_t(j)], snap->lfoTables[size_t(j)], kChunk,
                                                           time, ctx.subBlockOffset, sources.data());
    }

    if (advance) {
        // The length of a chunk in seconds, by which the glides move on; the voice's own rate
        // stands in if the context has no positive one.
        const float dt = float(double(kChunk) / (ctx.sampleRate > 0.0 ? ctx.sampleRate : sampleRate));
        pitchGlide.elapsed += dt;
        for (Glide& g : oscGlides)
            g.elapsed += dt;
    }

    // What follows only prepares audio rendering, which effect mode does not do.
    if (ctx.effectMode)
        return;

    controlOscillators(ctx);
    controlNoise(ctx);
    noiseVelocity = ctx.velocityScaling ? velocity : 1.0f;
    controlFilters(ctx);
    // Only now, because the retarget() calls above still need to know how far the last render got
    // along the old ramps.
    rampCounter = 0;
}

void Voice::controlOscillators(const VoiceContext& ctx) noexcept
{
    const PatchSnapshot* snap = ctx.snapshot;
    const EngineIds& ids = *ctx.ids;

    // The switches, blend masks and solo flag change with the values only.
    if (derived.oscSet < 0) {
        // Starts with the oscillators that are switched on and adds those they read as blend
        // sources, which must run even if they are off. If only 2 is on, 2 reads 1 and 1 reads 0,
        // the first pass adds 1 and the second adds 0, because k = 1 had already gone by.
        unsigned made = 0;
        for (int k = 0; k < kOscillators; ++k)
            if (ctx.oscOn[size_t(k)] && (oscMask & (1u << k)))
                made |= 1u << k;
        for (int pass = 0; pass < 3; ++pass)
            for (int k = 0; k < kOscillators; ++k)
                if (made & (1u << k))
                    made |= ctx.blendMasks[size_t(k)];
        derived.oscSet = int16_t(made);
    }
    const unsigned set = unsigned(derived.oscSet);

    // An oscillator at rest stays so while it is off: only the others are visited.
    static_assert(kOscillators <= std::numeric_limits<decltype(oscResting)>::digits,
                  "oscResting holds one bit per oscillator");
    // An oscillator that just left the set is visited once more to be shut down. With a set of
    // 0b001 and resting bits 0b11111010 the visit mask is 0b101: 0 runs, and 2 is switched off and
    // then rests.
    for (unsigned visit = (set | ~unsigned(oscResting)) & ((1u << kOscillators) - 1u); visit != 0; visit &= visit - 1) {
        const int k = std::countr_zero(visit);
        const bool on =
            (set & (1u << k)) != 0 && snap != nullptr && snap->engineSets[size_t(k)] && engineFor(snap, k) != nullptr;
        // Enabled means rendered, audible means mixed: a muted oscillator stays enabled so that
        // others can still blend with it.
        enabled[size_t(k)] = on ? 1 : 0;
        Ramps& r = oscRamps[size_t(k)];
        if (!on) {
            audible[size_t(k)] = 0;
            derived.audible = uint8_t(derived.audible & ~(1u << k));
            r.uninitialise();
            derived.oscHeld = uint8_t(derived.oscHeld & ~(1u << k));
            // Others may read this buffer as a blend source, so it must hold silence; the bit
            // saves clearing it again.
            if (!(oscMonoZero & (1u << k))) {
                std::fill_n(oscMono[k], kChunk, 0.0f);
                oscMonoZero = uint8_t(oscMonoZero | (1u << k));
            }
            // Off, it is no longer rendered: an engine it kept from an
            // earlier snapshot would never be let go.
            dropRestart(k);
            oscResting = uint8_t(oscResting | (1u << k));
            continue;
        }
        oscResting = uint8_t(oscResting & ~(1u << k));
        if (!(derived.audible & (1u << k))) {
            const osc::OscParamIds& o = ids.osc[size_t(k)];
            const bool played = (oscMask & (1u << k)) && ctx.oscOn[size_t(k)] && !(value(ctx, o.mute, 0.0f) > 0.5f);
            const bool solo = value(ctx, o.solo, 0.0f) > 0.5f;
            // With any solo on, only soloed oscillators are heard, and a mute wins over the
            // oscillator's own solo.
            audible[size_t(k)] = played && (solo || !ctx.anySolo) ? 1 : 0;
            derived.audible = uint8_t(derived.audible | (1u << k));
        }
        computeFrame(ctx, k);
        const osc::FrameParams& f = frames[size_t(k)];
        // The direct part is what the larger send leaves over: sends of 0.3 and 0.8 give 0.2. Once
        // retarget() reports true the ramps are left alone until the values change.
        if (!(derived.oscHeld & (1u << k)) && r.retarget(1.0f - std::max(f.f1, f.f2), f.f1, f.f2, rampCounter))
            derived.oscHeld = uint8_t(derived.oscHeld | (1u << k));
        playEngine(ctx, k);
    }
}

void Voice::controlNoise(const VoiceContext& ctx) noexcept
{
    const EngineIds& ids = *ctx.ids;
    const float* values = ctx.values;
    for (int n = 0; n < kNoiseLayers; ++n) {
        if (derived.noiseHeld & (1u << n))
            continue; // sends kept, ramps at rest on them
        if (!(derived.noise & (1u << n))) {
            const auto& row = ids.noise[size_t(n)];
            noiseOn[size_t(n)] = value(ctx, ids.noiseOn[size_t(n)], 0.0f) > 0.5f ? 1 : 0;
            noisePresent[size_t(n)] = row[0] >= 0 ? 1 : 0;
            // Only a layer that is on reads its values (renderNoise).
            const int count = noiseOn[size_t(n)] ? std::clamp(int(ids.noiseCount[size_t(n)]), 0, kNoiseValues) : 0;
            for (int s = 0; s < count; ++s)
                noiseValues[size_t(n)][size_t(s)] = value(ctx, row[size_t(s)], 0.0f);

            auto filterSwitch = [&](int f) {
                return value(ctx, ids.filter[size_t(f)].sendNoise, 0.0f) > 0.5f ? 1.0f : 0.0f;
            };
            // A filter's noise switch opens the send fully whatever the layer's own amount: 0.3
            // with the switch on becomes 1.
            noiseSends[size_t(n)][0] = std::max(normalised(values, ids.noiseToF1[size_t(n)]), filterSwitch(0));
            noiseSends[size_t(n)][1] = std::max(normalised(values, ids.noiseToF2[size_t(n)]), filterSwitch(1));
            derived.noise = uint8_t(derived.noise | (1u << n));
        }
        const float s1 = noiseSends[size_t(n)][0];
        const float s2 = noiseSends[size_t(n)][1];
        if (noiseRamps[size_t(n)].retarget(1.0f - std::max(s1, s2), s1, s2, rampCounter))
            derived.noiseHeld = uint8_t(derived.noiseHeld | (1u << n));
    }
}

// Gathers what runFilter() needs instead of making the filter parameters, so a filter that stays
// idle costs only these copies.
void Voice::controlFilters(const VoiceContext& ctx) noexcept
{
    const EngineIds& ids = *ctx.ids;
    const float pitch = pitchGlide.value() + ctx.bend;
    for (int f = 0; f < kFilters; ++f) {
        const filter::ParamIndex& x = ids.filter[size_t(f)];
        // Without a cutoff parameter there is no filter to set up; render() makes the same test
        // before running one.
        if (x.cut < 0)
            continue;
        const int32_t e = ctx.filterEnvelopes[size_t(f)];
        const float envValue = e >= 0 && e < kEnvelopes ? envelopes[size_t(e)].level : 0.0f;
        // The parameters are made when the filter runs (in most steps of
        // most voices it does not), from the values as this step reads them.
        FilterInputs& in = filterInputs[size_t(f)];
        if (!(derived.filters & (1u << f))) {
            // Treats the index record as a row of integers and packs the values it points at into
            // a small copy. If field 2 pointed at parameter 517, that value goes to slot 2 and the
            // index becomes 2; an absent field stays -1. The copy is needed because the shared
            // array is back at its base values by the time the filter runs.
            auto at = std::bit_cast<std::array<int32_t, FilterInputs::kFields>>(x);
            for (int i = 0; i < FilterInputs::kFields; ++i) {
                in.values[size_t(i)] = at[size_t(i)] >= 0 ? ctx.values[at[size_t(i)]] : 0.0f;
                at[size_t(i)] = at[size_t(i)] >= 0 ? i : -1;
            }
            in.index = std::bit_cast<filter::ParamIndex>(at);
            subSend[size_t(f)] = value(ctx, x.sendSub, 0.0f) > 0.5f ? 1 : 0;
            derived.filters = uint8_t(derived.filters | (1u << f));
        }
        in.pitch = pitch;
        in.env = envValue;
        in.velocity = velocity;
        in.quality = ctx.quality;
        filterParamsDue[size_t(f)] = 1;
    }
}

// Splits the frame in two: frameFromValues() makes the part that depends on the parameter values,
// once per change, while pitch, velocity, pressure and gate are set anew at each step.
void Voice::computeFrame(const VoiceContext& ctx, int k) noexcept
{
    if (ctx.ids == nullptr || k < 0 || k >= kOscillators)
        return;
    if (!(derived.frames & (1u << k))) {
        frameFromValues(ctx, k);
        derived.frames = uint8_t(derived.frames | (1u << k));
    }
    osc::FrameParams& f = frames[size_t(k)];
    const FrameTerms& t = frameTerms[size_t(k)];
    const float base = t.porta ? oscGlides[size_t(k)].value() : pitchGlide.value();
    const float mpe = ctx.mpeOn ? mpeBend * ctx.mpeBendRange : 0.0f;
    // In semitones: a glide at 60, octave -1, 7 semitones and 50 cents, with the rest at 0, give
    // 60 - 12 + 7 + 0.5 = 55.5.
    f.pitch = base + ctx.bend + mpe + 12.0f * float(t.octave) + float(t.semitones) + (t.cent + humanise.detune) / 100.0f
        + t.coarse;
    f.tuning = ctx.tuning;
    f.velocity = velocity;
    f.pressure = pressure;
    f.gate = !released;
    f.quality = ctx.quality;
    oscVelocity[size_t(k)] = ctx.velocityScaling && t.velocityLevel ? velocity : 1.0f;
}

void Voice::frameFromValues(const VoiceContext& ctx, int k) noexcept
{
    const osc::OscParamIds& o = ctx.ids->osc[size_t(k)];
    osc::FrameParams& f = frames[size_t(k)];
    FrameTerms& t = frameTerms[size_t(k)];
    auto val = [&](int32_t i, float fallback) { return value(ctx, i, fallback); };
    auto num = [&](int32_t i, int fallback) {
        return i >= 0 && ctx.values != nullptr ? whole(ctx.values[i]) : fallback;
    };

    const PatchSnapshot* snap = ctx.snapshot;
    // The type of the engine set in the snapshot wins over the parameter, so the settings fit the
    // engine that will play them.
    if (snap != nullptr && snap->engineSets[size_t(k)])
        f.engine = int32_t(snap->engineSets[size_t(k)]->type);
    else
        f.engine = std::clamp(num(o.engine, 0), 0, osc::kNumEngineTypes - 1);

    t.porta = val(o.porta, 0.0f) > 0.0f ? 1 : 0;
    t.octave = num(o.oct, 0);
    t.semitones = num(o.semi, 0);
    t.cent = val(o.cent, 0.0f);
    t.coarse = val(o.coarse, 0.0f);
    f.level = val(o.level, 0.5f) * humanise.level;
    f.pan = clampSafe(val(o.pan, 0.0f) + humanise.pan, -1.0f, 1.0f);
    f.f1 = clampSafe(val(o.f1, 0.0f), 0.0f, 1.0f);
    f.f2 = clampSafe(val(o.f2, 0.0f), 0.0f, 1.0f);
    f.sub = val(o.sub, 0.0f);
    f.subDrive = val(o.subDrive, 0.0f);
    f.subOct = num(o.subOct, 1);
    f.subShape = num(o.subShape, 0);
    f.warp2 = val(o.warp2, 0.0f);
    f.warp2Mode = num(o.warp2Mode, 0);
    f.low = val(o.low, 0.0f);
    f.high = val(o.high, 1.0f);
    for (int s = 0; s < osc::kNumBlendSlots; ++s) {
        f.blendAmount[s] = val(o.blend[s], 0.0f);
        f.blendMode[s] = num(o.blendMode[s], 0);
        f.blendSource[s] = num(o.blendSource[s], 0);
    }
    f.uniVoices = num(o.uniVoices, 1);
    f.uniStack = num(o.uniStack, 0);
    f.uniRange = val(o.uniRange, 50.0f);
    f.uniDetune = val(o.uniDetune, 0.25f);
    f.uniBlend = val(o.uniBlend, 0.5f);
    f.uniWidth = val(o.uniWidth, 0.5f);
    f.phase = val(o.phase, 0.0f);
    f.rand = val(o.rand, 0.0f);
    for (int i = 0; i < osc::kNumEngineKnobs; ++i)
        f.knobs[i] = clampSafe(val(o.knobs[i], 0.0f), 0.0f, 1.0f);
    const osc::VoiceHooks& hooks = ctx.ids->voiceHooks[size_t(std::clamp(f.engine, 0, osc::kNumEngineTypes - 1))];
    // The humanised position moves the knob by half its amount: 0.1 adds 0.05.
    if (const int h = hooks.humaniseKnob; h >= 0 && h < osc::kNumEngineKnobs && humanise.position != 0.0f)
        f.knobs[h] = clampSafe(f.knobs[h] + humanise.position * 0.5f, 0.0f, 1.0f);
    for (int i = 0; i < osc::kNumEngineModes; ++i)
        f.modes[i] = num(o.modes[i], 0);
    t.velocityLevel = hooks.velocityLevel ? 1 : 0;

    // A kind that plays its own attack and release hears long envelope times
    // (envParams[0] is made from the same values before the oscillators).
    const int a = hooks.attackKnob;
    const int r = hooks.releaseKnob;
    const float attack = envParams[0].attack;
    const float release = envParams[0].release;
    // Maps attacks up to 3 onto the knob's upper half: 0.75 gives 0.5 + 0.5 * sqrt(0.25) = 0.75.
    // The maximum means a long attack can raise the knob but never lower it.
    if (a >= 0 && a < osc::kNumEngineKnobs && attack > 0.05f)
        f.knobs[a] = std::max(f.knobs[a], 0.5f + 0.5f * std::sqrt(std::min(attack, 3.0f) / 3.0f));
    // A release just over 0.5 starts at the middle, since ln(1) is 0, and 12 or more reaches 1.
    // The threshold also keeps the logarithm positive.
    if (r >= 0 && r < osc::kNumEngineKnobs && release > 0.5f)
        f.knobs[r] = std::max(f.knobs[r], 0.5f + 0.5f * std::min(std::log(2.0f * release) / kLnOf24, 1.0f));
}

} // namespace vtl
