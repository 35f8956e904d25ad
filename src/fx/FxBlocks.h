#pragma once

#include "core/Lanes.h"
#include "fx/FxKindDesc.h"

#include <array>
#include <cmath>
#include <cstdint>

// Building blocks the effect kinds share: plain value types, audio-thread safe,
// no allocation. Each keeps its own precision and arithmetic order; recursive
// float states are flushed to 0 below 1e-20, double states below 1e-30.
namespace vtl::fx {

// Glides the 12 knob values of a kind once per chunk. The owner sets `coef`
// and clears `primed` to make the next tick jump.
struct KnobSmoother {
    std::array<float, kNumKnobs> smoothed{};
    float coef = 0.0f;
    bool primed = false;

    // Knobs (clamped to 0..1) or, when null, 0.5 each.
    void tick(const float* knobs) noexcept;
};

namespace b {

// A second-order float section in transposed direct form II; states below
// 1e-20 are flushed. A fresh section passes the signal.
struct BiquadF {
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    float s1 = 0.0f, s2 = 0.0f;
    float process(float x) noexcept
    {
        const float y = b0 * x + s1;
        s1 = flush(b1 * x - a1 * y + s2);
        s2 = flush(b2 * x - a2 * y);
        return y;
    }
    static float flush(float v) noexcept { return v < 1e-20f && v > -1e-20f ? 0.0f : v; }
};

} // namespace b

// A fixed two-way split of four float sections in transposed direct form II;
// the owner writes the coefficients and clears the states.
struct Crossover {
    using Section = b::BiquadF;
    Section low1, low2, high1, high2;

    void split(float x, float& low, float& high) noexcept;
    // Two Butterworth sections a side at freq (at most 0.49 * sr), designed in
    // double with sqrt(2) given as `root2`; the states stay.
    void setButterworth(double freq, double sr, double root2) noexcept;
};

namespace b {

// Knob targets, moved toward by the owning kind at its own rule.
struct KnobBank {
    std::array<float, kNumKnobs> current{};
    std::array<float, kNumKnobs> target{};
    float coef = 0.0f;
    bool primed = false;

    // Knobs (clamped to 0..1) or, when null, the descriptor's normalised defaults.
    void setTarget(const float* knobs, const KindDesc& desc) noexcept;
    // One step of every current value toward its target by `coef`.
    void glide() noexcept
    {
        for (size_t i = 0; i < current.size(); ++i)
            current[i] = target[i] + (current[i] - target[i]) * coef;
    }
};

enum class BQ : int {
    LowPass = 0,
    HighPass = 1,
    BandPass = 2,
    Notch = 3,
    Bell = 4,
    LowShelf = 5,
    HighShelf = 6,
    AllPass = 7,
    OnePoleLowPass = 8,
    OnePoleHighPass = 9,
    OnePoleAllPass = 10,
};

// Second-order coefficients divided by a0.
struct Coefs {
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
};

// The textbook biquad of a shape in double precision; frequency clamped to
// 1 .. 0.4999 * sr, Q to at least 0.025. Unknown shapes pass the signal.
Coefs design(BQ shape, double freq, double q, double gainDb, double sr) noexcept;

// v, or 0 when |v| < 1e-30: the double states' flush.
inline double flushD(double v) noexcept
{
    return std::abs(v) < 1e-30 ? 0.0 : v;
}

// A second-order section in double precision, run as a trapezoidal
// state-variable filter: `set` maps a stable biquad onto the filter's
// integrator gain g, damping k and output mix, which gives the same response,
// and the states stay bounded however often and far the coefficients jump
// (the state's energy cannot grow without input). Coefficients with a pole
// on or outside the unit circle are refused: the section then passes its
// input. States below 1e-30 are flushed. A fresh section passes the signal.
struct BiquadD {
    // Inline: the effects run a few of these per sample and channel.
    double process(double x) noexcept
    {
        const double v3 = x - s2;
        const double v1 = h1 * s1 + h2 * v3;
        const double v2 = s2 + h2 * s1 + h3 * v3;
        s1 = flushD(2.0 * v1 - s1);
        s2 = flushD(2.0 * v2 - s2);
        return m0 * x + m1 * v1 + m2 * v2;
    }
    void set(const Coefs& c) noexcept;
    void clear() noexcept { s1 = s2 = 0.0; }

    double g = 1.0, k = 2.0;                // integrator gain and damping
    double h1 = 0.25, h2 = 0.25, h3 = 0.25; // 1 / (1 + g (g + k)), times g, times g squared
    double m0 = 1.0, m1 = 0.0, m2 = 0.0;    // output = m0 x + m1 band + m2 low
    double s1 = 0.0, s2 = 0.0;              // the two integrator states
};

// process() of two sections side by side in a vector of two doubles, each
// lane the scalar's result bit for bit. The sections share coefficients
// (a's are used); xa and xb are replaced by the outputs.
inline void processPair(BiquadD& a, BiquadD& b, double& xa, double& xb) noexcept
{
    using Pair = double __attribute__((vector_size(16)));
    using PairBits = int64_t __attribute__((vector_size(16)));
    const auto flush = [](Pair v) { // flushD per lane: |v| < 1e-30 gives +0, NaN stays
        const PairBits bits = reinterpret_cast<PairBits>(v);
        const Pair magnitude = reinterpret_cast<Pair>(bits & 0x7fffffffffffffff);
        return reinterpret_cast<Pair>(bits & ~(magnitude < 1e-30));
    };
    const Pair x = {xa, xb}, s1 = {a.s1, b.s1}, s2 = {a.s2, b.s2};
    const Pair v3 = x - s2;
    const Pair v1 = a.h1 * s1 + a.h2 * v3;
    const Pair v2 = s2 + a.h2 * s1 + a.h3 * v3;
    const Pair n1 = flush(2.0 * v1 - s1), n2 = flush(2.0 * v2 - s2);
    a.s1 = n1[0], b.s1 = n1[1];
    a.s2 = n2[0], b.s2 = n2[1];
    const Pair y = a.m0 * x + a.m1 * v1 + a.m2 * v2;
    xa = y[0], xb = y[1];
}

// A stereo two-way split designing itself: slope 0..3 for 6, 12, 24 or 48 dB
// per octave. Before setup both outputs carry the input.
struct Crossover {
    using Section = BiquadD;
    static constexpr int kMaxSections = 4;

    int slope = 2;
    int sections = 2;
    float frequency = 1000.0f;
    double sampleRate = 48000.0;
    Section low[2][kMaxSections];
    Section high[2][kMaxSections];

    // Frequency clamped to 10 .. 0.45 * sr; states stay.
    void setup(float freq, int slopeIndex, double sr) noexcept;
    void process(float x, int channel, float& lowOut, float& highOut) noexcept;
    void clear() noexcept;
};

namespace hb {

// Allpass coefficients of a polyphase half-band filter with the given
// transition width (relative to the rate): `design` picks the count for an
// attenuation in dB (at most maxCount) and returns it, `designN` writes n.
int design(double* coef, int maxCount, double attenuationDb, double transition) noexcept;
void designN(double* coef, int n, double transition) noexcept;

} // namespace hb

// Two outputs of equal gain, the second lagging the first by 90 degrees over
// the design band. The owner fills `coef` with hb::designN (12).
struct Hilbert {
    static constexpr int kSections = 6;
    std::array<double, 2 * kSections> coef{};
    double previousInput = 0.0;
    // Per lane and section: the last two inputs and outputs.
    double x1[2][kSections]{}, x2[2][kSections]{}, y1[2][kSections]{}, y2[2][kSections]{};

    void process(float x, float& first, float& second) noexcept;
    void clear() noexcept;
};

using vtl::Lanes;

// Up to three cascaded 2x stages of polyphase half-band filters, over one
// signal (float) or one per lane (Lanes).
template <class T>
class OversamplerOf {
public:
    static constexpr int kMaxStages = 3;
    static constexpr int kMaxFactor = 1 << kMaxStages;

    // Designs the three stages (10, 6 and 4 coefficients); states stay.
    void init() noexcept;
    // 0..3 stages in use; clears every state.
    void setStages(int m) noexcept;
    int stages() const noexcept { return activeStages; }
    // One sample in, 2^stages samples out.
    void upsample(T x, T* out) noexcept;
    // 2^stages samples in, one out.
    T downsample(const T* in) noexcept;
    // upsample and downsample over n consecutive samples (n at most
    // kMaxRun): the same results, a stage's sections each run over the whole
    // stretch with their states held in registers.
    static constexpr int kMaxRun = 32;
    void upsampleRun(const T* in, T (*out)[kMaxFactor], int n) noexcept;
    void downsampleRun(const T (*in)[kMaxFactor], T* out, int n) noexcept;

private:
    struct Path {
        std::array<T, 12> x{};
        std::array<T, 12> y{};
    };
    struct Stage {
        std::array<float, 12> coef{};
        int count = 0;
        Path up, down;
        T oddMemory{};
    };
    static T chain(const Stage& s, Path& p, int first, T v) noexcept;
    // chain() from coefficient 0 over even[0..n) and from 1 over odd[0..n), in place.
    static void chainRun(const Stage& s, Path& p, T* even, T* odd, int n) noexcept;

    std::array<Stage, kMaxStages> stage{};
    int activeStages = 0;
};

using Oversampler = OversamplerOf<float>;
using OversamplerLanes = OversamplerOf<Lanes>;

} // namespace b

} // namespace vtl::fx
