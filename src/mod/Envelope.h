#pragma once

#include "core/Numeric.h"

#include <bit>
#include <cstdint>

namespace vtl::mod {

enum class EnvStage : int { Idle = 0, Delay = 1, Attack = 2, Hold = 3, Decay = 4, Sustain = 5, Release = 6 };

// One envelope's settings for a call, rebuilt from the parameter values at
// every control step. Times are in seconds, curves -1..1.
struct EnvParams {
    float delay = 0.0f;
    float attack = 0.005f;
    float hold = 0.0f;
    float decay = 0.2f;
    float sustain = 0.7f;
    float release = 0.3f;
    float aCurve = 0.0f;
    float dCurve = 0.0f;
    float rCurve = 0.0f;
    bool loop = false;
    bool delayOn = true;
    bool holdOn = true;
};

// Multi-stage envelope (delay, attack, hold, decay, sustain or loop,
// release). A plain value owned by its voice; every call after prepare() is
// audio-thread safe: no allocation, no lock, bounded cost per call.
class Envelope {
public:
    double sampleRate = 48000.0;
    EnvStage stage = EnvStage::Idle;
    float level = 0.0f;
    float startLevel = 0.0f;
    double position = 0.0;
    float sustainLevel = 0.0f;
    float sustainPole = 0.0f;

    // Before audio runs. A rate that is not positive means 48000.
    void prepare(double rate) noexcept;
    void kill() noexcept;
    // Restarts from the current level; legato skips the delay of a running envelope.
    void noteOn(bool legato) noexcept;
    void noteOff() noexcept;
    bool active() const noexcept;

    // Runs n samples without output; returns the level reached.
    float advance(const EnvParams& p, int n) noexcept
    {
        const float s = clampSafe(p.sustain, 0.0f, 1.0f);
        if (n >= 1 && holding(p, s)) {
            sustainLevel = s;
            return level;
        }
        return runFor(p, n);
    }
    // A run with p (n >= 1) holds the level and changes nothing; a call
    // other than a run (noteOn, noteOff, kill) leaves the sustain stage.
    bool holds(const EnvParams& p) const noexcept
    {
        const float s = clampSafe(p.sustain, 0.0f, 1.0f);
        return holding(p, s) && std::bit_cast<uint32_t>(sustainLevel) == std::bit_cast<uint32_t>(s);
    }
    // Runs n samples and writes the level of each into out[0..n).
    void render(const EnvParams& p, float* out, int n) noexcept
    {
        const float s = clampSafe(p.sustain, 0.0f, 1.0f);
        if (n >= 1 && holding(p, s)) {
            sustainLevel = s;
            for (int i = 0; i < n; ++i)
                out[i] = s;
            return;
        }
        run(p, n, out);
    }

private:
    // Whether a run holds the level where it is: the sustain stage (no loop)
    // exactly at the sustain level s, which is +0 or too large for the step
    // towards it to flush.
    bool holding(const EnvParams& p, float s) const noexcept
    {
        return stage == EnvStage::Sustain && !p.loop && std::bit_cast<uint32_t>(level) == std::bit_cast<uint32_t>(s)
            && (s >= 1e-20f || std::bit_cast<uint32_t>(s) == 0u);
    }
    float runFor(const EnvParams& p, int n) noexcept;
    void run(const EnvParams& p, int n, float* out) noexcept;
    float stageValue(const EnvParams& p, double t) const noexcept;
    // stageValue at position + k * inc (at most 1) into out[k - 1] for k = 1..count.
    void stageValues(const EnvParams& p, double inc, float* out, int count) const noexcept;
    void endStage(const EnvParams& p) noexcept;

    static constexpr int kMaxStageSteps = 63;

    // sustainPole to the power of a step's length, kept for the next step
    // of the same length and pole (control steps all have one length).
    float poweredPole = -1.0f;
    int poweredCount = -1;
    double polePower = 0.0;
};

} // namespace vtl::mod
