#pragma once

#include "core/EventList.h"
#include "core/HostTime.h"
#include "engine/EngineIds.h"
#include "engine/InstancePool.h"
#include "engine/PatchSnapshot.h"
#include "engine/SynthEngine.h"
#include "osc/TestEngines.h"
#include "patch/ParamRegistry.h"
#include "patch/PatchData.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace vtl::test {

inline constexpr int kIn = SynthEngine::kInputBus;

// The registry's indices, with a stand-in for a group the registry does not
// hold yet: effect slots without knobs read twelve values starting at
// "macro1". Tests set values through the rig, which writes host and snapshot
// values alike, so it does not matter which index carries them.
inline EngineIds engineTestIds()
{
    EngineIds ids = EngineIds::resolve();
    const ParamTable& t = params();
    for (auto& slot : ids.fx)
        if (slot.knob[0] < 0)
            slot.knob[0] = t.at("macro1");
    return ids;
}

inline InstancePool::Factories scriptEngines()
{
    InstancePool::Factories f;
    f.engine = [](osc::EngineType) { return std::make_unique<osc::test::ScriptEngine>(); };
    return f;
}

// An engine with a pool, a patch, its values and a snapshot built from them,
// driven block by block. Output is appended to outL and outR.
class EngineRig {
public:
    static constexpr double kRate = 48000.0;

    explicit EngineRig(bool effect = false, InstancePool::Factories factories = scriptEngines(), int block = 512)
        : engine(std::make_unique<SynthEngine>(effect, engineTestIds())),
          pool(std::move(factories)),
          values(params().defaults()),
          patch(PatchData::makeDefault(effect)),
          effectBuild(effect)
    {
        pool.prepare(kRate, block);
        engine->prepare(kRate, block);
        time.sampleRate = kRate;
        build();
    }

    int at(const std::string& id) const { return params().at(id); }
    // Sets a value in the patch values, the host values and the current snapshot.
    void set(int index, float v)
    {
        values[size_t(index)] = v;
        if (snapshot)
            snapshot->values[size_t(index)] = v;
    }
    void set(const std::string& id, float v) { set(at(id), v); }

    // Builds a new snapshot from the patch, values and content (the engine
    // adopts it at its next block).
    void build()
    {
        if (snapshot)
            retired.push_back(std::move(snapshot));
        snapshot = buildSnapshot(patch, values, effectBuild, pool, content);
        snapshot->sequence = ++sequence;
    }

    // Replaces the snapshot's graph: main steps and master inputs.
    void graph(std::vector<graph::Step> steps, std::vector<int32_t> master, int32_t busCount = 32)
    {
        snapshot->graph = graph::CompiledGraph{};
        snapshot->graph.steps = std::move(steps);
        snapshot->graph.masterInputs = std::move(master);
        snapshot->graph.busCount = busCount;
        snapshot->graph.laneMasks[0] = 0x01;
    }

    static graph::Step effectStep(int slot, int bus, std::vector<int32_t> inputs)
    {
        graph::Step s;
        s.kind = graph::NodeKind::Effect;
        s.inst = slot;
        s.bus = bus;
        s.inputs = std::move(inputs);
        return s;
    }

    void note(int note, float velocity, int offset, bool on = true, int channel = 0)
    {
        NoteEvent e;
        e.kind = on ? NoteEvent::NoteOn : NoteEvent::NoteOff;
        e.note = uint8_t(note);
        e.value = velocity;
        e.sampleOffset = offset;
        e.channel = uint8_t(channel);
        events.push(e);
    }
    void event(NoteEvent::Kind kind, float value, int offset, int channel = 0, int note = 60)
    {
        NoteEvent e;
        e.kind = kind;
        e.value = value;
        e.sampleOffset = offset;
        e.channel = uint8_t(channel);
        e.note = uint8_t(note);
        events.push(e);
    }

    // Renders n frames with the pending events (then cleared); `in` (if not
    // empty) is read from `inPos` on and advanced.
    void run(int n)
    {
        scratchL.assign(size_t(std::max(n, 0)), 0.0f);
        scratchR.assign(size_t(std::max(n, 0)), 0.0f);
        const float* l = nullptr;
        const float* r = nullptr;
        if (!inL.empty()) {
            if (inL.size() < inPos + size_t(std::max(n, 0))) {
                inL.resize(inPos + size_t(n), 0.0f);
                inR.resize(inPos + size_t(n), 0.0f);
            }
            l = inL.data() + inPos;
            r = inR.data() + inPos;
            inPos += size_t(std::max(n, 0));
        }
        // The rig stands in for the patch model too: a graph a test edited
        // gets the memories of its Shapers and Glitches here.
        attachModuleMemories(*snapshot, pool);
        engine->process(snapshot.get(), values.data(), events, l, r, scratchL.data(), scratchR.data(), n, time);
        if (advanceTime && n > 0)
            time.position += double(n) / (time.sampleRate * 60.0 / time.tempo);
        events.clear();
        outL.insert(outL.end(), scratchL.begin(), scratchL.end());
        outR.insert(outR.end(), scratchR.begin(), scratchR.end());
    }

    // Renders `total` frames in blocks of `block`.
    void runBlocks(int total, int block = 512)
    {
        for (int done = 0; done < total; done += block)
            run(std::min(block, total - done));
    }

    osc::test::ScriptEngine& script(int k, int voice)
    {
        return static_cast<osc::test::ScriptEngine&>(*snapshot->engineSets[size_t(k)]->engines[size_t(voice)]);
    }

    // Magnitude of the direct DFT of x[from, from + n) at `hz`.
    static double magnitudeAt(const std::vector<float>& x, size_t from, size_t n, double hz)
    {
        double re = 0.0, im = 0.0;
        for (size_t i = 0; i < n; ++i) {
            const double w = 2.0 * std::numbers::pi * hz * double(i) / kRate;
            re += x[from + i] * std::cos(w);
            im -= x[from + i] * std::sin(w);
        }
        return std::hypot(re, im);
    }

    // Index of the first output sample (left) with magnitude above `eps` from `from` on; -1 when none.
    int firstSound(size_t from = 0, float eps = 0.0f) const
    {
        for (size_t i = from; i < outL.size(); ++i)
            if (std::abs(outL[i]) > eps)
                return int(i);
        return -1;
    }

    std::unique_ptr<SynthEngine> engine;
    InstancePool pool;
    std::vector<float> values;
    PatchData patch;
    ContentSet content; // what build() hands the snapshot; tests fill it
    bool effectBuild = false;
    std::unique_ptr<PatchSnapshot> snapshot;
    std::vector<std::unique_ptr<PatchSnapshot>> retired;
    uint64_t sequence = 0;
    EventList events;
    HostTime time;
    bool advanceTime = true;
    std::vector<float> inL, inR;
    size_t inPos = 0;
    std::vector<float> scratchL, scratchR;
    std::vector<float> outL, outR;
};

} // namespace vtl::test
