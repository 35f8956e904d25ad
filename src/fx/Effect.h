#pragma once

#include "fx/FxKind.h"

#include <cstdint>

namespace vtl {
struct HostTime;
}

namespace vtl::fx {

// A signal whose peak is at most this is silent; above it, it sounds.
inline constexpr float kSilentPeak = 1e-8f;

struct FxInstanceData;

// The per-call parameters of one effect slot, built by the engine from the
// slot's parameters. Kinds clamp type and menus to their own ranges and read
// the knobs (normalised, not clamped) through their own smoothing.
struct Params {
    int32_t type = 0;
    int32_t menu1 = 0;
    int32_t menu2 = 0;
    bool pill1 = false;
    bool pill2 = false;
    bool pill3 = false;
    const float* knobs = nullptr; // 12 values, "p1".."p12"
    bool on = true;
};

// What the engine offers to effects: a Splitter runs other slots on its bands
// through it. Audio thread.
class EffectHost {
public:
    virtual ~EffectHost() = default;
    // Runs the effect of slot 0..47 in place on the given buffers.
    virtual void processInstance(int slot, float* left, float* right, int count) = 0;
};

// One effect instance, held through shared pointers by the instance pool and
// by snapshots. prepare and destruction run on the message thread while the
// instance is not processed; process, latencySamples and setInstanceData run
// on the audio thread and never allocate or lock.
class Effect {
public:
    virtual ~Effect() = default;

    virtual Kind kind() const = 0;
    virtual void prepare(double sampleRate, int maxBlock) = 0;
    virtual void reset() = 0;
    // Processes count samples of both channels in place.
    virtual void process(const Params& params, float* left, float* right, int count, const HostTime& time) = 0;
    // Delay the effect adds to its output, in samples.
    virtual int latencySamples() const { return 0; }
    // The slot's data of the snapshot about to be rendered; valid while the
    // audio thread renders from that snapshot.
    virtual void setInstanceData(const FxInstanceData* /*data*/, EffectHost* /*host*/) {}
    // The next process call meets its input already sounding (the instance
    // takes over from one that was playing): a kind may start its detectors
    // from that sound rather than from silence. Audio thread.
    virtual void startIntoSound() {}
    // Whether switching the instance from one type to the other at once
    // steps its sound (it clears or moves its state): a patch that makes
    // such a switch while sound plays fades the slot out and in around it.
    virtual bool typeChangeSteps(int /*from*/, int /*to*/) const { return false; }
};

} // namespace vtl::fx
