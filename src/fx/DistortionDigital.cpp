// The Distortion's digital family: Downsample (type 20), Bitcrush (21) and
// Overflow (22). The hold clocks count in hertz at the oversampled rate.
// Where a sample becomes an integer code the conversion saturates and the
// bit operations work on unsigned values, so no level is undefined.
#include "fx/DistortionEffect.h"
#include "fx/Ramp.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace vtl::fx {

namespace {

using namespace dist;

// Scales log1p(255 a) so that a = 1 compands to exactly 1.
constexpr float kLn256 = 5.5451775f;
constexpr float kALaw = 87.6f;
constexpr float kALawNorm = 5.472781f; // 1 + ln 87.6

// A saturating conversion of a rounded value to an integer code.
inline int64_t code(float v, float limit) noexcept
{
    // The comparisons are ordered so that a NaN fails the first one and becomes -limit, which
    // keeps the integer conversion defined.
    return int64_t(v > -limit ? (v < limit ? v : limit) : -limit);
}

// The low 16 bits of a code as a signed value.
inline float int16Of(uint32_t bits) noexcept
{
    return float(int16_t(uint16_t(bits & 0xffffu)));
}

} // namespace

// Summing two draws gives triangular noise between -size and size. Both are taken even when size
// is 0, so the Dither knob does not alter how far quantise advances the random sequence.
float Distortion::dither(Chan& ch, float size) noexcept
{
    const float r1 = ch.noiseRng.uniform();
    const float r2 = ch.noiseRng.uniform();
    return size * (r1 + r2 - 1.0f);
}

float Distortion::quantise(Chan& ch, float v, float bits) noexcept
{
    // Eight bits give q = 128 steps per unit: without dither, 0.3 becomes 38 / 128 = 0.296875.
    // Below one bit q stays at 1.
    const float q = bits < 1.0f ? 1.0f : std::exp2(std::min(bits, 16.0f) - 1.0f);
    return std::round(q * (v + dither(ch, role(kDither) / q))) / q;
}

// Returns true on the samples where hold takes a new value. At 12 kHz in a 96 kHz stream the phase
// gains 0.125 a sample, so the value changes every 8 samples. The member jitter must be set
// beforehand, as digital does.
bool Distortion::clock(Chan& ch, int channel, float& phase, float rate, float& hold, float v) noexcept
{
    const float c = channel == 0 ? 1.0f : 1.0f + 0.5f * role(kSpread);
    const float r = ch.noiseRng.uniform();
    phase += rate * c / osRate * (1.0f + jitter * (2.0f * r - 1.0f));
    if (phase < 1.0f)
        return false;
    // Keeping the fraction preserves the average rate when the period is not a whole number of
    // samples.
    phase -= std::floor(phase);
    hold = v;
    return true;
}

// The last stage for all three types. The filtered copy it leaves in digitalFb is what digital
// adds to the next input.
float Distortion::finish(Chan& ch, float v) noexcept
{
    Memory& m = ch.mem;
    if (role(kSmooth) > 0.0f) {
        m.smoothLp = flush(m.smoothLp + smoothCoef * (v - m.smoothLp));
        v = m.smoothLp;
    }
    // The output fed back is the clamped one, so the loop cannot run away.
    v = std::clamp(v, -2.0f, 2.0f);
    m.digitalFb = flush(m.digitalFb + feedbackLpCoef * (v - m.digitalFb));
    return v;
}

float Distortion::secondCrush(Chan& ch, int channel, float v) noexcept
{
    const float rate = role(kRateBits);
    // Testing just below 48000 tolerates rounding at the knob's top end.
    if (rate >= 47999.0f || rate >= 0.5f * osRate)
        return v;
    clock(ch, channel, ch.mem.crushPhase, rate, ch.mem.crushHold, v);
    return ch.mem.crushHold;
}

float Distortion::digital(Chan& ch, float x, int channel) noexcept
{
    Memory& m = ch.mem;
    const float feedback = role(kFeedback);
    const float h = feedback > 0.0f ? x + 1.1f * feedback * m.digitalFb : x;
    jitter = role(kJitter) * 0.8f;

    if (type == 20) { // Downsample
        float f = frontValue;
        float toHold = h;
        if (character == 3) {
            f = std::min(f, 8000.0f);
        } else if (character == 7) {
            f = f * m.rateFactor;
        } else if (character == 6) {
            // Keeps the strongest sample since the last latch, with its sign: 0.2, -0.7, 0.4
            // leaves -0.7. It is cleared only after clock has had the chance to latch it.
            if (std::abs(h) > std::abs(m.peakHold))
                m.peakHold = h;
            toHold = m.peakHold;
        } else if (character == 4) {
            m.warblePhase += 3.0f / osRate;
            if (m.warblePhase > 1.0f)
                m.warblePhase -= 1.0f;
            // Swings the rate by 30 percent three times a second: 11025 Hz moves between about
            // 7718 and 14333 Hz.
            f = f * (1.0f + 0.3f * std::sin(2.0f * std::numbers::pi_v<float> * m.warblePhase));
        }
        if (clock(ch, channel, m.holdPhase, f, m.holdValue, toHold)) {
            if (character == 6)
                m.peakHold = 0.0f;
            if (character == 7)
                m.rateFactor = ch.noiseRng.uniform() + 0.5f;
        }
        // Character 5 passes the live signal for the first half of each period and the held value
        // for the second.
        float v = character == 5 && m.holdPhase < 0.5f ? h : m.holdValue;
        const float bits = role(kRateBits);
        if (character == 2) { // truncation without dither
            // Depth is capped at 8 bits; both branches use 128 steps there, so the knob has no
            // jump.
            if (bits > 8.0f) {
                v = std::floor(128.0f * v) / 128.0f;
            } else {
                const float q = std::exp2(bits - 1.0f);
                v = std::floor(v * q) / q;
            }
        } else {
            const float b = character == 1 ? std::min(bits, 12.0f) : bits;
            if (b < 15.99f)
                v = quantise(ch, v, b);
        }
        if (character == 1) {
            m.crushLp = flush(m.crushLp + rateLpCoef * (v - m.crushLp));
            v = m.crushLp;
        } else if (character == 3) {
            m.crushLp = flush(m.crushLp + lp3400Coef * (v - m.crushLp));
            v = m.crushLp;
            // Subtracting a low-passed copy leaves a high-pass, so the two filters together form a
            // band.
            m.phoneHp = flush(m.phoneHp + hp300Coef * (v - m.phoneHp));
            v = v - m.phoneHp;
        }
        return finish(ch, v);
    }

    float v;
    if (type == 21) { // Bitcrush
        float bits = frontValue;
        const float q = bits < 1.0f ? 1.0f : std::exp2(std::min(bits, 16.0f) - 1.0f);
        switch (character) {
        case 5: { // first-order noise shaping
            // Each rounding error is taken off the next input, so errors average out. With q = 2,
            // no dither and a steady 0.2, the output runs 0, 0.5, 0, 0.5, 0, whose mean is 0.2.
            const float in = h - m.errorFb;
            v = std::round(q * (in + dither(ch, role(kDither) / q))) / q;
            m.errorFb = flush(v - in);
            break;
        }
        case 3:
        case 4: { // mu-law and A-law companding around an 8-bit step
            const float a = std::min(std::abs(h), 1.0f);
            float c;
            if (character == 3)
                c = std::log1p(255.0f * a) / kLn256;
            else
                c = (a < 1.0f / kALaw ? kALaw * a : 1.0f + std::log(kALaw * a)) / kALawNorm;
            // Dither can push a small code below zero, so the magnitude is taken here and the sign
            // restored from h. Quiet levels keep more detail: at 8 bits mu-law turns 0.01 into
            // about 0.0099, while plain rounding gives 0.0078.
            const float y = std::abs(quantise(ch, c, std::min(bits, 8.0f)));
            float e;
            if (character == 3)
                e = (std::exp2(8.0f * y) - 1.0f) / 255.0f;
            else
                e = y < 0.18272245f ? y * kALawNorm / kALaw : std::exp(kALawNorm * y - 1.0f) / kALaw;
            v = std::copysign(e, h);
            break;
        }
        case 1: v = (std::floor(q * h) + 0.5f) / q; break; // mid-rise: never 0
        case 2:
            // Quiet passages lose up to 4 bits: at 8 bits, an envelope of 0.125 leaves 6, and 0.25
            // or more keeps all 8.
            bits = bits - 4.0f * (1.0f - std::min(4.0f * ch.driveEnv, 1.0f));
            v = quantise(ch, h, bits);
            break;
        case 6: {
            v = quantise(ch, h, std::min(bits, 12.0f));
            const float rate = std::min(role(kRateBits), 26000.0f);
            if (rate < 0.5f * osRate) {
                clock(ch, channel, m.crushPhase, rate, m.crushHold, v);
                v = m.crushHold;
            }
            m.crushLp = flush(m.crushLp + rateLpCoef * (v - m.crushLp));
            // Returns early because the rate reduction has already run on the crush clock;
            // secondCrush would advance it again.
            return finish(ch, m.crushLp);
        }
        case 7: v = quantise(ch, std::clamp(1.5f * h, -1.0f, 1.0f), bits); break;
        default: v = quantise(ch, h, bits); break;
        }
        return finish(ch, secondCrush(ch, channel, v));
    }

    // Overflow: g is the wrap point.
    const float g = std::max(1.0f - 0.9f * frontValue / 100.0f, 0.05f);
    float in = h;
    const float amount = role(kDither);
    if (amount > 0.0f)
        in += dither(ch, g * amount * 0.02f);
    // Wraps into -g..g: with g = 0.64, an input of 0.8 comes out as -0.48.
    const float w = in - 2.0f * g * std::floor((in + g) / (2.0f * g));
    const bool over = std::abs(in) > g;
    const int64_t n = code(std::round(32767.0f * in / g), 1e6f);
    switch (character) {
    case 1: { // ten-bit two's complement
        const uint32_t k = uint32_t(code(std::floor(512.0f * in / g), 1e6f));
        // Sign-extends ten bits: code 511 stays 511, while 512, reached at in = g, becomes -512
        // and flips to -g.
        const int32_t low = int32_t((k & 0x3ffu) ^ 0x200u) - 0x200;
        v = g * float(low) / 512.0f;
        break;
    }
    case 2: {
        // Folds as a triangle of period 4 g: an input of 1.5 g gives r = 2.5 and returns 0.5 g.
        // fmod keeps the sign of its argument, hence the correction.
        float r = std::fmod(in / g + 1.0f, 4.0f);
        if (r < 0.0f)
            r += 4.0f;
        v = g * (r < 2.0f ? r - 1.0f : 3.0f - r);
        break;
    }
    case 3: v = std::copysign(std::abs(w), in); break;
    case 4: v = g * int16Of(uint32_t(n) ^ (over ? 0x5a5au : 0u)) / 32767.0f; break;
    case 5: {
        const uint32_t u = uint32_t(n);
        // Beyond g the low 16 bits rotate left by three, the top three re-entering at the bottom.
        v = g * int16Of(over ? (u << 3) | ((u >> 13) & 7u) : u) / 32767.0f;
        break;
    }
    // The sine equals g at in = g, so it joins the straight part without a jump.
    case 6: v = std::abs(in) <= g ? in : g * std::sin(in * 0.5f * std::numbers::pi_v<float> / g); break;
    case 7:
        m.crushLp = flush(m.crushLp + lp6000Coef * (w - m.crushLp));
        v = m.crushLp;
        break;
    default: v = w; break;
    }
    return finish(ch, secondCrush(ch, channel, v));
}

} // namespace vtl::fx
