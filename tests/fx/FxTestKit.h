#pragma once

#include "common/AllocationCounter.h"
#include "core/HostTime.h"
#include "core/Rng.h"
#include "fx/Effect.h"
#include "fx/FxBase.h"
#include "fx/FxKindDesc.h"
#include "fx/FxRegistry.h"
#include "platform/ZeroedBlock.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <vector>

namespace vtl::fx::test {

// Builds every descriptor and variant before a test measures the audio path;
// a test may run in a process of its own.
inline void warmTables()
{
    warmKindTables();
}

// A slot's parameters as the engine packs them, from plain arrays.
struct SlotParams {
    std::array<float, kNumKnobs> knobs{};
    Params params;

    SlotParams() { params.knobs = knobs.data(); }
    SlotParams(const SlotParams& o) : knobs(o.knobs), params(o.params) { params.knobs = knobs.data(); }
    SlotParams& operator=(const SlotParams& o)
    {
        knobs = o.knobs;
        params = o.params;
        params.knobs = knobs.data();
        return *this;
    }

    // A new card of the kind: the values applyCardDefaults gives.
    static SlotParams card(int kind, int type = -1)
    {
        float v[kCardValues] = {};
        applyCardDefaults(kind, type, v);
        SlotParams s;
        s.params.type = int(v[1]);
        s.params.on = v[2] >= 0.5f;
        s.params.menu1 = int(v[3]);
        s.params.menu2 = int(v[4]);
        s.params.pill1 = v[5] > 0.5f;
        s.params.pill2 = v[6] > 0.5f;
        s.params.pill3 = v[7] > 0.5f;
        std::copy_n(v + 8, kNumKnobs, s.knobs.begin());
        return s;
    }
};

// A fixed transport: 120 BPM, 4/4, playing, 48 kHz.
inline HostTime fixedTime(double position = 0.0)
{
    HostTime t;
    t.tempo = 120.0;
    t.position = position;
    t.playing = true;
    t.sampleRate = 48000.0;
    return t;
}

// A host that records the slots it is asked to run and leaves their audio.
class RecordingHost : public EffectHost {
public:
    static constexpr int kMaxCalls = 256;
    void processInstance(int slot, float*, float*, int count) override
    {
        if (calls < kMaxCalls)
            slots[size_t(calls)] = {slot, count};
        ++calls;
    }
    int calls = 0;
    std::array<std::array<int, 2>, kMaxCalls> slots{};
};

// An FxBase kind for the base's own tests. It counts its calls into fixed
// arrays and, by `mode`, leaves the audio, scales it, emits a decaying echo
// (a one-pole tail over `memory` seconds) or emits broken samples.
class CountingEffect final : public FxBase {
public:
    enum class Mode { Pass, Gain, Echo, Nan, Huge };
    static constexpr int kMaxRuns = 8192;

    explicit CountingEffect(Mode m = Mode::Pass) : mode(m) {}

    Kind kind() const override { return Kind::Utility; }

    Mode mode;
    float gain = 0.0f;   // Mode::Gain
    float memory = 0.0f; // memorySeconds
    bool tail = false;   // holdsTail
    int prepares = 0;
    int resets = 0;
    int runs = 0;
    std::array<int, kMaxRuns> lengths{};
    std::array<double, kMaxRuns> positions{};
    std::array<uint64_t, kMaxRuns> starts{}; // sampleCount when run began
    float echo = 0.0f;

    float rate() const { return sampleRate; }
    uint64_t count() const { return sampleCount; }

protected:
    void prepareFx() override { ++prepares; }
    void resetFx() override
    {
        ++resets;
        echo = 0.0f;
    }
    void run(const Params&, float* left, float* right, int n, const HostTime& time) override
    {
        if (runs < kMaxRuns) {
            lengths[size_t(runs)] = n;
            positions[size_t(runs)] = time.position;
            starts[size_t(runs)] = sampleCount;
        }
        ++runs;
        for (int i = 0; i < n; ++i) {
            switch (mode) {
            case Mode::Pass: break;
            case Mode::Gain:
                left[i] *= gain;
                right[i] *= gain;
                break;
            case Mode::Echo: {
                // Falls by 120 dB over `memory` seconds.
                const float pole = std::pow(1e-6f, 1.0f / (memory * sampleRate));
                echo = echo * pole + 0.5f * (left[i] + right[i]);
                echo = std::abs(echo) < 1e-20f ? 0.0f : echo;
                left[i] = right[i] = echo;
                break;
            }
            case Mode::Nan:
                left[i] = std::numeric_limits<float>::quiet_NaN();
                right[i] = -std::numeric_limits<float>::infinity();
                break;
            case Mode::Huge:
                left[i] = 2e6f;
                right[i] = -2e6f;
                break;
            }
        }
    }
    bool holdsTail(const Params&) const override { return tail; }
    float memorySeconds(const Params&) const override { return memory; }
};

// Deterministic stereo white noise, peak `peak`.
inline void noise(std::vector<float>& left, std::vector<float>& right, size_t frames, float peak, uint64_t seed = 1)
{
    Rng rng(seed);
    left.resize(frames);
    right.resize(frames);
    for (size_t i = 0; i < frames; ++i) {
        left[i] = peak * rng.bipolar();
        right[i] = peak * rng.bipolar();
    }
}

// The largest output magnitude (infinity for a broken sample) of `fx`,
// prepared at `rate`, over the input in 256-frame calls.
inline float peakOver(Effect& fx, const Params& params, const HostTime& time, double rate, std::vector<float> left,
                      std::vector<float> right)
{
    fx.prepare(rate, 256);
    float peak = 0.0f;
    for (size_t at = 0; at < left.size(); at += 256) {
        const int n = int(std::min<size_t>(256, left.size() - at));
        fx.process(params, left.data() + at, right.data() + at, n, time);
        for (size_t i = at; i < at + size_t(n); ++i)
            for (float v : {left[i], right[i]})
                peak = std::isfinite(v) ? std::max(peak, std::abs(v)) : std::numeric_limits<float>::infinity();
    }
    return peak;
}

// The bytes preparing `fx` at `rate` takes (its buffers): heap, and the
// pages its blocks map for themselves.
inline size_t prepareBytes(Effect& fx, double rate)
{
    const size_t pages = platform::ZeroedBlock::heldBytes();
    vtl::test::PeakScope scope;
    fx.prepare(rate, 512);
    const size_t now = platform::ZeroedBlock::heldBytes();
    return scope.peakBytes() + (now > pages ? now - pages : 0);
}

// A pair of channel buffers.
struct Stereo {
    std::vector<float> l, r;
};

// The same sine on both channels at 48 kHz; `phase` in radians (pi / 2
// meets it at its crest, already sounding).
inline Stereo sine(double hz, double peak, size_t frames, double phase = 0.0)
{
    Stereo s;
    for (size_t i = 0; i < frames; ++i) {
        const float v = float(peak * std::sin(2.0 * std::numbers::pi * hz * double(i) / 48000.0 + phase));
        s.l.push_back(v);
        s.r.push_back(v);
    }
    return s;
}

// The largest magnitude of either channel over frames [from, to).
inline float stereoPeak(const Stereo& s, size_t from, size_t to)
{
    float p = 0.0f;
    for (size_t i = from; i < std::min(to, s.l.size()); ++i)
        p = std::max({p, std::abs(s.l[i]), std::abs(s.r[i])});
    return p;
}

} // namespace vtl::fx::test
