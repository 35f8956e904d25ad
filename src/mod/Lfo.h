#pragma once

#include <cstdint>

namespace vtl {
struct HostTime;
}

namespace vtl::mod {

struct LfoTables;

enum class LfoMode : int { Free = 0, Retrig = 1, Env = 2 };
enum class LfoDirection : int { Fwd = 0, Rev = 1, Ping = 2 };

// One LFO's settings for a control step, rebuilt from the parameter values.
struct LfoParams {
    float rate = 2.0f; // cycles per second (the synced rate when `sync`)
    bool sync = false;
    double cyclesPerQuarter = 0.0;
    float phase = 0.0f; // offset 0..1
    float depth = 1.0f;
    float rise = 0.0f;
    float delay = 0.0f;
    float smooth = 0.0f;
    float swing = 0.0f;
    int mode = 0;
    bool loop = false;
    bool host = true;
    bool reseed = false;
    bool unipolar = false;
    int direction = 0;
    int shape = -1; // the "Shape" parameter, -1 when not resolved
    bool mono = false;
};

// One LFO (ten per voice, ten in the engine). Output 0..1 around 0.5.
// A plain value; advance() is audio-thread safe: no allocation, no lock.
class Lfo {
public:
    double sampleRate = 48000.0;
    double phase = 0.0;
    double elapsed = 1e9;
    float output = 0.5f;
    float smoothed = 0.5f;
    double chaosX = 0.0;
    double chaosY = 0.0;
    double chaosZ = 0.0;
    double cycles = 0.0;
    uint32_t seed = 1;
    uint32_t baseSeed = 1;
    bool released = false;
    bool finished = false;
    bool fresh = true;
    bool notePending = false;
    uint32_t noteSeed = 1;
    int chaosShape = -1;

    // Before audio runs. A rate that is not positive means 48000.
    void prepare(double rate) noexcept;
    void setBaseSeed(uint32_t s) noexcept;
    // The note start takes effect at the next advance().
    void noteOn(uint32_t s) noexcept;
    void noteOff() noexcept;
    // Continues the motion of another LFO (phase, chaos state, seed, smoothing).
    void joinPhase(const Lfo& other) noexcept;

    // Moves the LFO over n samples and returns the new value. `offset` is the
    // distance in samples from the sample `host` describes to this step;
    // `sourceValues` (indexed by modulation source code 0..100) may be null.
    float advance(const LfoParams& p, const LfoTables& tables, int n, const HostTime& host, int64_t offset,
                  const float* sourceValues) noexcept;
    float advance(const LfoParams& p, const LfoTables& tables, int n, const HostTime& host, int64_t offset) noexcept
    {
        return advance(p, tables, n, host, offset, nullptr);
    }

    // Attractors (shape 9 Lorenz, 10 Rossler).
    void resetChaos(uint32_t s) noexcept;
    void stepChaos(int shape, double span) noexcept;
    float chaosValue(int shape) const noexcept;

    // Value 0..1 from a seed and a cycle number (SplitMix64 finaliser).
    static float hash(uint32_t seed, int64_t k) noexcept;

    static constexpr double kWrapCycles = 1680.0; // divisible by chain lengths 1..8 and 2
    static constexpr int kMaxSource = 100;
};

} // namespace vtl::mod
