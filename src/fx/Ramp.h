#pragma once

#include "core/Decibels.h"
#include "core/Numeric.h"
#include "core/Rng.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <type_traits>

// Per-sample helpers of the kinds' control paths.
namespace vtl::fx {

// Values below 1e-20 in magnitude as 0: keeps recursive states out of subnormals.
inline float flush(float v) noexcept
{
    return std::abs(v) < 1e-20f ? 0.0f : v;
}

// The fractional part of x, in [0, 1).
inline double frac(double x) noexcept
{
    return x - std::floor(x);
}

// A triangle of period 1 at phase p in 0..1: 0 at 0, 1 at 0.25, -1 at 0.75.
inline float triangle(double p) noexcept
{
    const float q = float(p);
    return q < 0.25f ? 4.0f * q : q < 0.75f ? 2.0f - 4.0f * q : 4.0f * q - 4.0f;
}

// A level in dB, floored at -120 dB.
inline float toDb(float level) noexcept
{
    return 20.0f * std::log10(std::max(level, 1e-6f));
}

// A value stepping linearly to its target over one 32-sample control period;
// the first target after a reset is taken at once.
struct Ramp {
    float value = 0.0f;
    float step = 0.0f;
    bool primed = false;

    void setTarget(float target) noexcept
    {
        if (primed) {
            step = (target - value) / 32.0f;
        } else {
            value = target;
            step = 0.0f;
            primed = true;
        }
    }
    float advance() noexcept { return value += step; }
    // n >= 1 advances into out; a steady ramp's value once.
    void fill(float* out, int n) noexcept
    {
        if (step == 0.0f) {
            std::fill(out, out + n, advance());
            return;
        }
        for (int i = 0; i < n; ++i)
            out[i] = advance();
    }
    void unprime() noexcept
    {
        step = 0.0f;
        primed = false;
    }
};

// A follower of |x|: attack while it rises above the level, release otherwise.
inline void follow(float& env, float x, float attack, float release) noexcept
{
    const float a = std::abs(x);
    env = flush(env + (a - env) * (a > env ? attack : release));
}

// A one-pole coefficient for a time constant of `seconds`.
inline float timeCoef(float sampleRate, float seconds) noexcept
{
    return 1.0f - std::exp(-1.0f / std::max(sampleRate * seconds, 1e-6f));
}

// A random wander: a new target 2u - 1 each time its phase passes 1, reached
// along a raised-cosine curve from the previous one.
struct Wander {
    Rng rng;
    float previous = 0.0f;
    float next = 0.0f;
    double phase = 0.0;

    // Seeds the generator and draws both targets; the phase restarts at 0.
    void reset(uint64_t seed) noexcept
    {
        rng.seed(seed);
        previous = rng.bipolar();
        next = rng.bipolar();
        phase = 0.0;
    }
    float advance(double increment) noexcept
    {
        phase += increment;
        if (phase >= 1.0) {
            phase -= std::floor(phase);
            previous = next;
            next = rng.bipolar();
        }
        return previous + (next - previous) * float(0.5 - 0.5 * sinCycles(0.5 * phase + 0.25));
    }
};

// The last result of a pure function of one float or double, worked out
// again only when the argument's bits change; forget() when something else it
// reads changes.
template <typename Value, typename Key = float>
struct Memo {
    using Bits = std::conditional_t<sizeof(Key) == 8, uint64_t, uint32_t>;
    Bits key = 0;
    Value value{};
    bool known = false;

    template <typename F>
    const Value& get(Key arg, F&& f)
    {
        const auto bits = std::bit_cast<Bits>(arg);
        if (!known || bits != key) {
            value = f(arg);
            key = bits;
            known = true;
        }
        return value;
    }
    void forget() noexcept { known = false; }
};

} // namespace vtl::fx
