/*
 * Drives a single engine the way a voice would: set the fields, call start, then call render as
 * often as needed. Engine state carries over between render calls, so consecutive calls continue
 * one note.
 */
#pragma once

#include "osc/Engine.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace vtl::osc::test {

// One engine with its arguments; renders in the oscillator's 32-sample calls.
struct EnginePlayer {
    std::unique_ptr<Engine> engine;
    EngineContent content;
    RenderArgs args;
    float knobs[kNumEngineKnobs] = {};
    int32_t modes[kNumEngineModes] = {};
    std::vector<UnisonCopy> copies;
    float velocity = 0.0f;

    EnginePlayer(std::unique_ptr<Engine> e, double rate, std::shared_ptr<const WavetableData> table)
        : engine(std::move(e))
    {
        content.wavetable = std::move(table);
        engine->prepare(rate, 32, 16);
        args.sampleRate = rate;
        args.frequency = 440.0f;
        // args points into this object from here on, so tests can change knobs or modes between
        // renders, but the player must stay where it was built.
        args.knobs = knobs;
        args.modes = modes;
        args.content = &content;
        args.quality = 1;
    }

    void start(uint32_t seed = 1, bool legato = false)
    {
        // Taken afresh at each start: changing copies later needs another start, as the vector may
        // have moved.
        args.copies = copies.empty() ? nullptr : copies.data();
        args.copyCount = int(copies.size());
        NoteStart n;
        n.seed = seed;
        n.velocity = velocity;
        n.copyCount = std::max(1, int(copies.size()));
        n.legato = legato;
        engine->noteOn(n, args);
    }

    // Renders n samples; the left channel (the right into *right when given).
    std::vector<float> render(int n, std::vector<float>* right = nullptr)
    {
        std::vector<float> l(static_cast<size_t>(n)), r(static_cast<size_t>(n));
        for (int at = 0; at < n; at += 32) {
            // The last call takes the rest: 70 samples give 32, 32 and 6.
            const int m = std::min(32, n - at);
            engine->render(args, l.data() + at, r.data() + at, m);
        }
        if (right != nullptr)
            *right = r;
        return l;
    }
};

} // namespace vtl::osc::test
