/*
 * Carries one voice through a note's life: start, glide, release, fade, silence and a patch change
 * in mid-note. start() sets up note state but leaves the oscillator engines alone; playEngine()
 * starts each of them later, when the serial in engineSetIds shows that the note is not yet on the
 * snapshot's engine set. On a patch change, snapshotChanged() parks the sounding engine in
 * waitingOn, and playEngine() moves it to leaving once its replacement may start. The started,
 * switched and restartFade entries track where each oscillator stands on that path.
 */
#include "engine/Voice.h"

#include "core/BuildBudget.h"
#include "core/HostTime.h"
#include "core/Numeric.h"
#include "core/Rng.h"
#include "engine/EngineIds.h"
#include "engine/InstancePool.h"
#include "engine/PatchSnapshot.h"
#include "mod/LfoParams.h"

#include <algorithm>
#include <cmath>

namespace vtl {

const HostTime& VoiceContext::time() const noexcept
{
    // Static because the function returns a reference, which must outlive the call.
    static constexpr HostTime stopped{};
    return hostTime != nullptr ? *hostTime : stopped;
}

void Voice::Ramp::retarget(float v, int counter) noexcept
{
    if (initialised) {
        // The current value has to be read before target is overwritten. With start 0, target 1
        // and counter 8 of 32, the new ramp starts at 0.25, so the level does not jump.
        start = at(counter);
        target = v;
    } else {
        start = target = v;
        initialised = 1;
    }
}

osc::Engine* Voice::engineFor(const PatchSnapshot* snapshot, int k) const noexcept
{
    // Each engine set holds one instance per voice, so the voice index is checked here. k is not,
    // so callers must pass a valid oscillator.
    if (snapshot == nullptr || index < 0 || index >= OscEngineSet::kVoices)
        return nullptr;
    const auto& set = snapshot->engineSets[size_t(k)];
    return set ? set->engines[size_t(index)].get() : nullptr;
}

void Voice::Ramps::uninitialise() noexcept
{
    // Only the flags are cleared. The next retarget() then sets start and target to the same value
    // instead of ramping from the old level.
    direct.initialised = send1.initialised = send2.initialised = 0;
}

void Voice::uninitialiseRamps() noexcept
{
    for (auto& r : oscRamps)
        r.uninitialise();
    for (auto& r : noiseRamps)
        r.uninitialise();
}

void Voice::prepare(double rate, const noise::ColourGen& colours)
{
    sampleRate = rate;
    // At 48000 Hz this is 48000 * 4 * 0.001 = 192 samples. The minimum of 1 keeps a fade that has
    // just begun (0) distinct from none running (restartFadeLength).
    restartFadeLength = std::max(1, int(std::lround(rate * double(kRestartFadeMs) * 0.001)));
    for (auto& o : oscillators)
        o.prepare(rate);
    for (auto& o : leavingHosts)
        o.prepare(rate);
    for (auto& e : envelopes)
        e.prepare(rate);
    for (int i = 0; i < kLfos; ++i) {
        lfos[size_t(i)].prepare(rate);
        lfos[size_t(i)].setBaseSeed(uint32_t(i + 1));
    }
    for (auto& layer : noise)
        layer.prepare(rate, colours);
    for (auto& f : filters)
        f.prepare(rate, kChunk);
    // Comes last because it fills restartFade with the length computed above.
    kill();
}

void Voice::kill() noexcept
{
    active = released = sustained = 0;
    endsOn = nullptr;
    derived = Derived{};
    fadeGain = 1.0f;
    fadeRate = 0.0f;
    for (auto& e : envelopes)
        e.kill();
    for (int f = 0; f < kFilters; ++f) {
        filters[size_t(f)].reset();
        filterPeak[size_t(f)] = 0.0f;
    }
    for (auto& o : oscillators)
        o.reset();
    uninitialiseRamps();
    // With no oscillator marked as started and no set serial kept, playEngine() starts every
    // engine afresh for the next note.
    started.fill(0);
    switched = restartWaiting = 0;
    dropRestarts();
    engineSetIds.fill(0);
}

// A restartFade equal to the full length means that no fade is running, so both holds and the fade
// end together.
void Voice::dropRestarts() noexcept
{
    waitingOn.fill(Held{});
    leaving.fill(Held{});
    restartFade.fill(restartFadeLength);
}

void Voice::dropRestart(int k) noexcept
{
    waitingOn[size_t(k)] = leaving[size_t(k)] = Held{};
    restartFade[size_t(k)] = restartFadeLength;
}

bool Voice::holdsEarlierEngines() const noexcept
{
    for (int k = 0; k < kOscillators; ++k)
        if (waitingOn[size_t(k)].engine != nullptr || leaving[size_t(k)].engine != nullptr)
            return true;
    return false;
}

uint64_t Voice::oldestHeld() const noexcept
{
    uint64_t oldest = 0;
    // Sequence 0 stands for no snapshot and is passed over. Holds from snapshots 7 and 5 give 5.
    for (const auto* list : {&waitingOn, &leaving})
        for (const Held& h : *list)
            if (h.engine != nullptr && h.sequence != 0 && (oldest == 0 || h.sequence < oldest))
                oldest = h.sequence;
    return oldest;
}

void Voice::start(const VoiceContext& ctx, int32_t newNote, float newVelocity, int32_t newChannel, int32_t newLane,
                  int16_t newNoteId, uint8_t newMask, uint64_t newAge, uint32_t newSeed, float glideFrom,
                  float glideTime, float glideCurve, bool legato) noexcept
{
    // Read before active is set below; otherwise every new note would look like a retrigger and
    // the resets for an idle voice would be skipped.
    const bool wasActive = active != 0;
    derived = Derived{};
    endsOn = nullptr;
    note = newNote;
    velocity = newVelocity;
    channel = newChannel;
    lane = newLane;
    noteId = newNoteId;
    oscMask = newMask;
    age = newAge;
    released = sustained = 0;

    if (!legato) {
        active = 1;
        fadeGain = 1.0f;
        fadeRate = 0.0f;
        seed = newSeed;
        Rng rng(newSeed);
        for (float& r : randomTable)
            r = rng.uniform();
        mpeBend = pressure = slide = 0.0f;
        // A new note starts its engines directly: with the switched bits clear, playEngine() asks
        // for no restart budget and runs no fade-in.
        started.fill(0);
        switched = restartWaiting = 0;
        dropRestarts();
        uninitialiseRamps();
        // A voice retriggered while still active skips these resets, so its envelopes, filters and
        // oscillators carry on from their present state.
        if (!wasActive) {
            // A voice that ended on a fade left its envelopes where they
            // were; a new note on it starts them from zero.
            for (auto& e : envelopes)
                e.kill();
            for (int f = 0; f < kFilters; ++f) {
                filters[size_t(f)].reset();
                filterPeak[size_t(f)] = filterMeter[size_t(f)] = 0.0f;
            }
            for (auto& o : oscillators)
                o.reset();
        }
    }

    const float pitch = float(newNote);
    const bool noGlideFrom = std::isnan(glideFrom);
    // Written as a negated comparison so that a NaN time also ends here. Equal ends and zero time
    // leave the glide resting at the new pitch.
    if (noGlideFrom || !(glideTime > 0.0f)) {
        pitchGlide.from = pitchGlide.to = pitch;
        pitchGlide.time = pitchGlide.elapsed = 0.0f;
    } else {
        // A legato note on a sounding voice continues from wherever the glide has got to, so
        // value() is read before the fields it depends on change.
        pitchGlide.from = legato && wasActive ? pitchGlide.value() : glideFrom;
        pitchGlide.to = pitch;
        pitchGlide.time = glideTime;
        pitchGlide.elapsed = 0.0f;
        pitchGlide.curve = glideCurve;
    }

    // Each oscillator has a glide of its own, timed by its porta value instead of glideTime.
    // Without a pitch to glide from, a non-legato note gets equal ends and so stays flat.
    for (int k = 0; k < kOscillators; ++k) {
        const osc::OscParamIds* ids = ctx.ids != nullptr ? &ctx.ids->osc[size_t(k)] : nullptr;
        const float porta = ids != nullptr ? value(ctx, ids->porta, 0.0f) : 0.0f;
        const float shape = ids != nullptr ? value(ctx, ids->glide, 0.5f) : 0.5f;
        Glide& g = oscGlides[size_t(k)];
        if (porta > 0.0f) {
            g.from = legato ? g.value() : (noGlideFrom ? pitch : glideFrom);
            g.to = pitch;
            g.time = porta;
            g.elapsed = 0.0f;
            g.curve = shape;
        } else {
            g.from = g.to = pitch;
            g.time = g.elapsed = 0.0f;
        }
    }

    if (legato)
        return;

    noteOnEnvelopes(false);

    const HostTime& time = ctx.time();
    for (int j = 0; j < kLfos; ++j) {
        mod::Lfo& lfo = lfos[size_t(j)];
        // Gives each LFO its own seed: LFO 0 gets newSeed, LFO 3 gets newSeed + 2931. Unsigned
        // arithmetic lets the sum wrap harmlessly.
        lfo.noteOn(newSeed + 977u * uint32_t(j));
        if (ctx.ids == nullptr || ctx.values == nullptr)
            continue;
        lfoParams[size_t(j)] = mod::lfoParamsFromValues(ctx.values, ctx.ids->lfo[size_t(j)], time);
        // The clamp makes a negative mode count as 0, the mode in which the LFO takes its phase
        // from the global one.
        if (std::clamp(lfoParams[size_t(j)].mode, 0, 2) == 0 && ctx.globalLfos != nullptr)
            lfo.joinPhase(ctx.globalLfos[j]);
    }

    for (int n = 0; n < kNoiseLayers; ++n) {
        noise::NoiseLayer& layer = noise[size_t(n)];
        float startPos = 0.0f;
        // Reseeding warms the colour filters up over thousands of samples, the
        // bulk of a note start's cost: a layer that is off keeps its generators.
        bool reseed = true;
        if (ctx.ids != nullptr) {
            reseed = value(ctx, ctx.ids->noiseOn[size_t(n)], 0.0f) > 0.5f;
            const auto& row = ctx.ids->noise[size_t(n)];
            const int32_t rate = row[noise::Rate];
            // A negative index means the layer has no such parameter. For choice 2 the clock comes
            // from the context's running sample counter, not from the note's start.
            if (rate >= 0 && roundClamp(value(ctx, rate, 0.0f), -1, 3) == 2) {
                layer.freeSync = true;
                layer.freeClock = double(ctx.sampleCounter);
            }
            // The parameter is a percentage: 25 becomes 0.25.
            startPos = value(ctx, row[noise::Start], 0.0f) / 100.0f;
        }
        layer.noteOn(n == 0 ? newSeed : newSeed + 31u, startPos, reseed);
    }
}

void Voice::release(const VoiceContext& given) noexcept
{
    if (released)
        return;
    // A voice ending on the previous patch still plays that patch's engines, so the note-offs must
    // look them up in that context.
    const VoiceContext& ctx = endsOn != nullptr ? *endsOn : given;
    released = 1;
    noteOffEnvelopes();
    const PatchSnapshot* snap = ctx.snapshot;
    if (snap == nullptr)
        return;
    for (int k = 0; k < kOscillators; ++k) {
        const auto& set = snap->engineSets[size_t(k)];
        // The serials must match, or the note-off would go to an engine that never received this
        // note.
        if (started[size_t(k)] && set && set->serial == engineSetIds[size_t(k)])
            oscillators[size_t(k)].noteOff(engineFor(snap, k));
        // A waiting engine is still played by the main host and a leaving one by its own, so each
        // note-off goes through the host that plays the engine.
        oscillators[size_t(k)].noteOff(waitingOn[size_t(k)].engine);
        leavingHosts[size_t(k)].noteOff(leaving[size_t(k)].engine);
    }
}

void Voice::beginFade(double rate, float ms) noexcept
{
    if (!active)
        return;
    // For 5 ms at 48000 Hz the rate is 1 / 240, about 0.0042 per sample. The floor of 1 ms also
    // covers zero and negative times.
    const double seconds = std::max(double(ms) * 0.001, 0.001);
    const float r = float(1.0 / (rate * seconds));
    // A zero, negative or NaN sample rate gives no usable step; the voice then keeps the fade
    // state it had.
    if (!(r > 0.0f) || !std::isfinite(r))
        return;
    fadeRate = fadeRate > 0.0f ? std::max(fadeRate, r) : r;
}

void Voice::snapshotChanged(const PatchSnapshot* previous, const PatchSnapshot* snapshot) noexcept
{
    derived = Derived{};
    for (int k = 0; k < kOscillators; ++k) {
        const OscEngineSet* set = snapshot != nullptr ? snapshot->engineSets[size_t(k)].get() : nullptr;
        const auto bit = uint8_t(1u << k);
        // Without a set there is nothing to restart on, so the oscillator gives up its note, its
        // pending switch and any held engines.
        if (set == nullptr) {
            started[size_t(k)] = 0;
            engineSetIds[size_t(k)] = 0;
            enabled[size_t(k)] = 0;
            audible[size_t(k)] = 0;
            switched = uint8_t(switched & ~bit);
            dropRestart(k);
        } else if (set->serial != engineSetIds[size_t(k)]) {
            // The engine the note sounds on goes on sounding while the new
            // one waits; one already waiting keeps what it sounds on. An
            // oscillator that is off is not rendered, so would never restart:
            // it keeps nothing.
            const OscEngineSet* old = previous != nullptr ? previous->engineSets[size_t(k)].get() : nullptr;
            // The serial check proves that `previous` holds the very set the note started on. If
            // an earlier change already cleared started[k], the test fails and the first waitingOn
            // entry stays, since that engine is the one still heard. The stored pointers lead into
            // `previous`, and the sequence records which snapshot that is.
            if (active && started[size_t(k)] && enabled[size_t(k)] && old != nullptr
                && old->serial == engineSetIds[size_t(k)])
                waitingOn[size_t(k)] = {old->engines[size_t(index)].get(), &previous->content.osc[size_t(k)],
                                        int32_t(old->type), previous->sequence};
            started[size_t(k)] = 0;
            engineSetIds[size_t(k)] = 0;
            if (active)
                switched = uint8_t(switched | bit);
        }
    }
    // With no switch pending, a leftover wait would hand an outdated restartSince to the next
    // restart.
    if (switched == 0)
        restartWaiting = 0;
}

void Voice::playEngine(const VoiceContext& ctx, int k) noexcept
{
    const PatchSnapshot* snap = ctx.snapshot;
    if (snap == nullptr || !snap->engineSets[size_t(k)])
        return;
    const uint64_t serial = snap->engineSets[size_t(k)]->serial;
    // The note already runs on this set, so repeated calls change nothing.
    if (started[size_t(k)] && engineSetIds[size_t(k)] == serial)
        return;
    bool restart = false;
    if (const auto bit = uint8_t(1u << k); switched & bit) {
        if (leaving[size_t(k)].engine != nullptr)
            return; // the last restart's fade still runs
        if (RestartBudget* budget = ctx.restarts) {
            // The block of the first refusal is kept through later refusals, so take() sees when
            // the wait began. It is shared by all oscillators of the voice and starts over after a
            // grant.
            if (!restartWaiting)
                restartSince = budget->block;
            // The cost of a restart is its unison voice count, at least 1. A refusal leaves the
            // switched bit set, so the next call tries again.
            if (!budget->take(restartSince, std::clamp(frames[size_t(k)].uniVoices, 1, osc::kMaxUnison))) {
                restartWaiting = 1;
                return;
            }
        }
        switched = uint8_t(switched & ~bit);
        restartWaiting = 0;
        restart = true;
    }
    if (restart && waitingOn[size_t(k)].engine != nullptr) {
        // The engine sounding so far goes on in its own host, fading out.
        leaving[size_t(k)] = waitingOn[size_t(k)];
        // The host is copied before noteOn() below reuses it for the new engine; otherwise the old
        // engine would lose the playing state it fades out with.
        leavingHosts[size_t(k)] = oscillators[size_t(k)];
    }
    waitingOn[size_t(k)] = Held{};
    // 0 begins the fade-in of a restarted engine; a first start gets the full length and sounds at
    // once.
    restartFade[size_t(k)] = restart ? 0 : restartFadeLength;
    // Offsets each oscillator's seed, so that with one voice seed oscillator 2 gets 15838 more
    // than oscillator 0, modulo 2^32.
    const uint32_t noteSeed = uint32_t(k) * 7919u + seed * 0x9E3779B1u;
    oscillators[size_t(k)].noteOn(engineFor(snap, k), frames[size_t(k)], noteSeed, false, ctx.hostTime,
                                  &snap->content.osc[size_t(k)]);
    started[size_t(k)] = 1;
    engineSetIds[size_t(k)] = serial;
}

void Voice::noteOnEnvelopes(bool legato) noexcept
{
    for (auto& e : envelopes)
        e.noteOn(legato);
}

void Voice::noteOffEnvelopes() noexcept
{
    for (auto& e : envelopes)
        e.noteOff();
    for (auto& l : lfos)
        l.noteOff();
}

float Voice::displayPosition(const PatchSnapshot* snapshot, int k) const noexcept
{
    // engineFor() does not check k, so it is checked here.
    if (k < 0 || k >= kOscillators)
        return 0.0f;
    const osc::Engine* engine = engineFor(snapshot, k);
    return engine != nullptr ? engine->displayPosition() : 0.0f;
}

} // namespace vtl
