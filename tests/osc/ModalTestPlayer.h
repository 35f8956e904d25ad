/*
 * Drives one modal engine the way a host would, so that tests can play notes and read back
 * samples. The constructor prepares the engine and points the render arguments at the player's own
 * knobs, modes and content; start opens the gate and passes the unison copies, render pulls audio
 * in blocks, and release closes the gate. Knob and mode edits go into the arrays those arguments
 * refer to. Because the arguments point into the object, a player must stay where it was
 * constructed. A helper builds a decaying tone for tests that need sample content.
 */
#pragma once

#include "content/SampleData.h"
#include "osc/ModalEngine.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace vtl::osc::test {

// One Modal engine with its arguments, the knobs at the description's
// defaults; renders in calls of `block` samples.
struct ModalPlayer {
    using enum modal::Knob;

    std::unique_ptr<Engine> engine = makeModalEngine();
    EngineContent content;
    RenderArgs args;
    float knobs[kNumEngineKnobs] = {};
    int32_t modes[kNumEngineModes] = {};
    std::vector<UnisonCopy> copies;
    double rate;
    int block = 64;

    explicit ModalPlayer(double sampleRate = 48000.0, int maxCopies = 16) : rate(sampleRate)
    {
        const EngineDesc& d = modalDesc();
        // Knobs hold normalised values, so the description's default goes through toNorm first.
        // Slots with an empty name are unused and get 0.
        for (int i = 0; i < kNumEngineKnobs; ++i)
            knobs[i] = d.knobs[size_t(i)].name.empty() ? 0.0f : d.knobs[size_t(i)].toNorm(d.knobs[size_t(i)].def);
        engine->prepare(rate, 4096, maxCopies);
        args.sampleRate = rate;
        args.frequency = 261.63f;
        args.knobs = knobs;
        args.modes = modes;
        args.content = &content;
    }

    void start(float velocity = 0.8f, uint32_t seed = 1, bool legato = false)
    {
        // The vector may have been refilled and its storage moved since the last note, so pointer
        // and count are taken again at each start. Changes to copies need another start to take
        // effect.
        args.copies = copies.empty() ? nullptr : copies.data();
        args.copyCount = int(copies.size());
        args.gate = true;
        NoteStart n;
        n.velocity = velocity;
        n.seed = seed;
        // An empty vector still announces one copy to the note start, although the arguments carry
        // a null pointer and count 0.
        n.copyCount = std::max(1, int(copies.size()));
        n.legato = legato;
        engine->noteOn(n, args);
    }

    void release()
    {
        // The gate lives in the arguments that later render calls pass on, so it must drop along
        // with the noteOff.
        args.gate = false;
        engine->noteOff();
    }

    // n samples of the left channel (and the right one into *right).
    std::vector<float> render(int n, std::vector<float>* right = nullptr)
    {
        // The fill value 9 makes samples that the engine fails to write stand out from silence.
        std::vector<float> l(size_t(n), 9.0f), r(size_t(n), 9.0f);
        // The last call may be shorter: 100 samples with block 64 render as 64 and 36. The block
        // must be positive or the loop would not advance.
        for (int done = 0; done < n; done += block) {
            const int m = std::min(block, n - done);
            engine->render(args, l.data() + done, r.data() + done, m);
        }
        if (right != nullptr)
            *right = std::move(r);
        return l;
    }
};

// A mono sample of a decaying 300 Hz tone.
inline std::shared_ptr<SampleData> toneSample(int frames, double rate = 48000.0)
{
    auto s = std::make_shared<SampleData>();
    s->sampleRate = rate;
    s->numFrames = frames;
    // Only the left channel gets data; the empty right one is what makes the sample mono.
    s->left.resize(size_t(frames));
    // The envelope falls to 1/e after 0.1 s, which is 4800 frames at 48 kHz.
    for (int i = 0; i < frames; ++i)
        s->left[size_t(i)] = float(0.8 * std::exp(-double(i) / (0.1 * rate))
                                   * std::sin(2.0 * std::numbers::pi * 300.0 * double(i) / rate));
    return s;
}

} // namespace vtl::osc::test
