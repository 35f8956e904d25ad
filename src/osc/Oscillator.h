#pragma once

#include "core/Counts.h"
#include "osc/Engine.h"
#include "osc/OscFrame.h"

#include <cstdint>

namespace vtl::osc {

// The source signals of the four blend slots for one chunk (null: none).
struct BlendInputs {
    const float* source[4] = {nullptr, nullptr, nullptr, nullptr};
};

// The host around one sound engine for one oscillator slot of one voice:
// unison layout, note start and release, and the chunk render with blend
// modulation, warp 2, sub oscillator, level and pan. The engine belongs to the
// voice's engine set and is passed on every call. Audio thread, except
// prepare; nothing here allocates or locks.
class Oscillator {
public:
    static constexpr int kChunk = kControlGrid;
    // A change of the number of copies while the note sounds glides over
    // this long: each copy's gains move from the old layout to the new one
    // (a copy that leaves fades out, one that joins fades in), as an edit does.
    static constexpr double kCountGlideSeconds = 0.005;

    // Stores the rate and resets.
    void prepare(double rate);
    // Clears glide, sub phase, feedback, DC blockers and meter.
    void reset();
    RenderArgs makeArgs(const FrameParams& frame, const HostTime* hostTime, const EngineContent* content) const;
    // Lays out the copies and starts the engine's note (engine may be null).
    void noteOn(Engine* engine, const FrameParams& frame, uint32_t seed, bool legato, const HostTime* hostTime,
                const EngineContent* content);
    void noteOff(Engine* engine);
    // Renders min(n, 32) samples into each output: stereo after level and pan,
    // the sub oscillator, and the mono signal (before level and pan) that
    // other oscillators read as a blend source.
    void render(Engine* engine, const FrameParams& frame, const BlendInputs& blend, const HostTime* hostTime,
                const EngineContent* content, float* left, float* right, float* sub, float* mono, int n);

    double sampleRate = 48000.0;
    UnisonCopy copies[kMaxUnison];
    int32_t copyCount = 1;
    uint32_t seed = 0;
    BlockWork* work = nullptr;     // handed to the engine in RenderArgs
    BuildBudget* builds = nullptr; // handed to the engine in RenderArgs
    float frequency = 0.0f;        // of the last render
    float gainFrom[2] = {0.0f, 0.0f};
    float gainTo[2] = {0.0f, 0.0f};
    int32_t gainStep = kChunk;
    bool gainSet = false;
    double subPhase = 0.0;
    float feedback = 0.0f; // last (finite) output for self phase distortion
    float dcIn[2] = {0.0f, 0.0f};
    float dcOut[2] = {0.0f, 0.0f};
    float meter = 0.0f; // smoothed peak of the mono output, for display
    float fmBuf[kChunk];
    float pmBuf[kChunk];
    float warpBuf[kChunk];

private:
    // The unison layout's inputs when `copies` was last laid out.
    struct LayoutKey {
        int32_t voices = 0, stack = 0;
        float range = 0.0f, detune = 0.0f, blend = 0.0f, width = 0.0f, phase = 0.0f, rand = 0.0f;
        uint32_t seed = 0;
        bool valid = false;

        bool operator==(const LayoutKey&) const = default;
    };

    // Lays out `copies` again only when the frame's unison inputs or the
    // seed changed; with `glide`, a new count glides in from the copies
    // heard so far.
    void layOutCopies(const FrameParams& frame, bool glide);
    // The copies of the count glide `done` samples in (into glideCopies_);
    // returns their count.
    int glideLayout(float done) noexcept;
    // engine->render over m samples, in pieces along a running count glide.
    void renderCopies(Engine* engine, const RenderArgs& args, float* left, float* right, int m);
    // The frame's frequency in hertz, computed again only when the bits of
    // pitch or tuning change.
    float frequencyOf(const FrameParams& frame) const;
    void renderSub(const FrameParams& frame, float* out, int m);
    // The level and pan gains: a new target starts a ramp over one chunk
    // from where the last one has got to.
    void updateGain(const FrameParams& frame);

    LayoutKey layoutKey_;
    UnisonCopy glideFrom_[kMaxUnison]; // the copies heard when the count changed
    int32_t glideFromCount_ = 0;
    int32_t glideDone_ = -1; // samples of the count glide done; -1: none
    int32_t glideLength_ = 240;
    UnisonCopy glideCopies_[kMaxUnison];
    // The gain target of the level and pan whose bits panKey_ holds.
    uint32_t panKey_[2] = {0, 0};
    float panTarget_[2] = {0.0f, 0.0f};
    bool panSet_ = false;
    mutable uint32_t freqKey_[2] = {0, 0};
    mutable float freqValue_ = 0.0f;
    mutable bool freqSet_ = false;
};

// Warp 2 for engines that do not apply it themselves: shaperPill with mode
// min(mode, 5) per sample and channel, then a ~10 Hz DC blocker whose state is
// dcIn/dcOut. Does nothing for mode < 1 or amount <= 0.
void applyWarp2(int mode, float amount, double sampleRate, float dcIn[2], float dcOut[2], float* left, float* right,
                int n);

} // namespace vtl::osc
