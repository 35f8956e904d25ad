/*
 * Drives one Voice without the full engine around it. build() turns the patch and values into a
 * snapshot, and refresh() fills the context that start(), control() and run() hand to the voice.
 * run() follows a 32-sample grid: at each grid start it clears the buses and runs a control step,
 * then it renders and collects the output. A value changed with set() reaches the voice only after
 * refresh() or build().
 */
#pragma once

#include "core/HostTime.h"
#include "engine/EngineIds.h"
#include "engine/InstancePool.h"
#include "engine/PatchSnapshot.h"
#include "engine/Voice.h"
#include "osc/OscParams.h"
#include "osc/TestEngines.h"
#include "patch/ParamRegistry.h"
#include "patch/PatchData.h"

#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace vtl::test {

// Engines that play a script (constant 1 by default) and record their calls.
inline InstancePool::Factories scriptFactories()
{
    InstancePool::Factories f;
    // Ignores the engine type, so an oscillator gets a script engine whatever type it asks for.
    f.engine = [](osc::EngineType) { return std::make_unique<osc::test::ScriptEngine>(); };
    return f;
}

// One voice with a hand-filled context over a snapshot built from `patch` and
// `values`, rendered on the 32-sample control grid into 13 bus buffers whose
// output is collected per bus.
class VoiceRig {
public:
    static constexpr int kBuses = Voice::kBuses;
    static constexpr int kChunk = Voice::kChunk;
    static constexpr double kRate = 48000.0;

    explicit VoiceRig(InstancePool::Factories factories = scriptFactories(), bool effect = false)
        : pool(std::move(factories)),
          values(params().defaults()),
          patch(PatchData::makeDefault(effect)),
          ids(EngineIds::resolve()),
          voice(std::make_unique<Voice>()),
          effectMode(effect)
    {
        pool.prepare(kRate, 512);
        noise::ColourGen colours;
        colours.prepare(kRate);
        voice->prepare(kRate, colours);
        // These pointers, like those refresh() puts into the context, lead into the rig itself, so
        // a rig must stay at its address.
        for (int b = 0; b < kBuses; ++b) {
            left[size_t(b)] = busL[b];
            right[size_t(b)] = busR[b];
        }
    }

    int at(const std::string& id) const { return params().at(id); }
    void set(const std::string& id, float v) { values[size_t(at(id))] = v; }
    float get(const std::string& id) const { return values[size_t(at(id))]; }

    // The route takes effect at the next build(). The returned reference may dangle after another
    // route() call, since the vector can reallocate.
    ModRoute& route(const std::string& dst, ModSrc src, float amount)
    {
        ModRoute r;
        r.src = src;
        r.dst = dst;
        r.amount = amount;
        patch.routes.push_back(r);
        return patch.routes.back();
    }

    // Builds the snapshot and tells the voice, as the engine does on adoption.
    void build()
    {
        const PatchSnapshot* previous = snapshot.get(); // kept alive in `retired`
        // Moving the pointer leaves the snapshot at its address, so `previous` stays valid. It is
        // null on the first build.
        if (snapshot)
            retired.push_back(std::move(snapshot));
        snapshot = buildSnapshot(patch, values, effectMode, pool, ContentSet{});
        ctx.snapshot = snapshot.get();
        ctx.filterEnvelopes = {-1, -1};
        // The first matching route in snapshot order wins; -1 remains when a filter has none.
        for (int f = 0; f < 2; ++f)
            for (const CompiledRoute& r : snapshot->routes)
                if (r.dst == ids.filter[size_t(f)].cut && r.src < 32) {
                    ctx.filterEnvelopes[size_t(f)] = r.src;
                    break;
                }
        voice->snapshotChanged(previous, snapshot.get());
        // Must follow the new snapshot, because the oscillator on flags depend on its engine sets.
        refresh();
    }

    // The context as the control update leaves it (no global modulation).
    void refresh()
    {
        // Both copies start equal; a test can then overwrite entries of `module` to imitate
        // modulation, until the next refresh().
        base = values;
        module = values;
        ctx.ids = &ids;
        ctx.values = module.data();
        ctx.baseValues = base.data();
        ctx.hostTime = &time;
        ctx.sampleRate = kRate;
        ctx.effectMode = effectMode;
        ctx.anySolo = 0;
        for (int k = 0; k < 8; ++k) {
            const osc::OscParamIds& o = ids.osc[size_t(k)];
            ctx.oscOn[size_t(k)] =
                !effectMode && values[size_t(o.on)] > 0.5f && snapshot && snapshot->engineSets[size_t(k)];
            if (ctx.oscOn[size_t(k)] && values[size_t(o.solo)] > 0.5f)
                ctx.anySolo = 1;
            // Bit s is set when a slot with a mode reads oscillator s. For oscillator A, source 1
            // gives mask 2, while source 0 (itself), 8 or 12 adds nothing.
            ctx.blendMasks[size_t(k)] = 0;
            for (int s = 0; s < 4; ++s) {
                const int src = int(values[size_t(o.blendSource[s])]);
                if (int(values[size_t(o.blendMode[s])]) != 0 && src >= 0 && src < 8 && src != k)
                    ctx.blendMasks[size_t(k)] |= uint8_t(1u << src);
            }
        }
        ctx.serialFilters = values[size_t(ids.filtRouting)] < 0.5f ? 1 : 0;
        ctx.velocityScaling = values[size_t(ids.voiceGlobalVel)] > 0.5f ? 1 : 0;
        ctx.tuning = values[size_t(ids.voiceTuning)];
    }

    void start(int note = 60, float velocity = 0.8f, uint32_t seed = 7, float glideFrom = kNoGlide,
               float glideTime = 0.0f, bool legato = false, float glideCurve = 0.5f)
    {
        voice->start(ctx, note, velocity, 0, 0, -1, 255, ++age, seed, glideFrom, glideTime, glideCurve, legato);
        // Gives the voice its first frames without advancing time: a glide from 48 still reads 48
        // here.
        voice->control(ctx, false);
        voice->restoreOverrides(ctx);
    }

    // One control step as the engine runs it.
    void control()
    {
        voice->control(ctx, true);
        voice->restoreOverrides(ctx);
    }

    // Renders `samples` on the running grid in pieces of at most `piece`
    // samples, appending each bus's output. Returns whether the voice sounds.
    bool run(int samples, int piece = kChunk)
    {
        bool sounding = voice->active != 0;
        int done = 0;
        while (done < samples) {
            // The counter runs on between calls, so after run(48) the next call begins at phase 16
            // and continues that chunk without clearing it.
            const int phase = int(counter % kChunk);
            if (phase == 0) {
                for (int b = 0; b < kBuses; ++b) {
                    std::fill_n(busL[b], kChunk, 0.0f);
                    std::fill_n(busR[b], kChunk, 0.0f);
                }
                ctx.sampleCounter = counter;
                if (voice->active)
                    control();
            }
            // A piece never crosses a grid line: with `piece` 7 a chunk is rendered as 7, 7, 7, 7
            // and 4.
            const int n = std::min({piece, kChunk - phase, samples - done});
            sounding = voice->render(ctx, left.data(), right.data(), phase, n);
            for (int b = 0; b < kBuses && collect; ++b) {
                outL[size_t(b)].insert(outL[size_t(b)].end(), busL[b] + phase, busL[b] + phase + n);
                outR[size_t(b)].insert(outR[size_t(b)].end(), busR[b] + phase, busR[b] + phase + n);
            }
            counter += uint64_t(n);
            done += n;
        }
        return sounding;
    }

    // Needs a built snapshot with an engine set for k, and the script factories, since the cast is
    // unchecked. The voice's index selects the instance, so set it first.
    osc::test::ScriptEngine& script(int k)
    {
        return static_cast<osc::test::ScriptEngine&>(*snapshot->engineSets[size_t(k)]->engines[size_t(voice->index)]);
    }

    // NaN cannot collide with a real pitch, but == never matches it.
    static constexpr float kNoGlide = std::numeric_limits<float>::quiet_NaN();

    InstancePool pool;
    std::vector<float> values;
    PatchData patch;
    EngineIds ids;
    std::unique_ptr<PatchSnapshot> snapshot;
    // Keeps replaced snapshots alive as long as the rig, for a voice that may still refer to one.
    std::vector<std::unique_ptr<PatchSnapshot>> retired;
    std::vector<float> base, module;
    HostTime time;
    VoiceContext ctx;
    std::unique_ptr<Voice> voice;
    bool effectMode = false;
    bool collect = true; // keep the rendered output (allocates)
    uint64_t age = 0;
    // Running sample position; start() does not reset it, so a note can begin in mid-chunk.
    uint64_t counter = 0;
    // Hold the current chunk only; the full history is in outL and outR.
    float busL[kBuses][kChunk] = {};
    float busR[kBuses][kChunk] = {};
    std::array<float*, kBuses> left{};
    std::array<float*, kBuses> right{};
    std::array<std::vector<float>, kBuses> outL, outR;
};

} // namespace vtl::test
