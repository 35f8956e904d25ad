/*
 * Turns the active voices into per-layer audio, one short segment at a time. renderSegment clears
 * the layer mixes and works out the vibrato, has renderVoice add each active voice to its layer,
 * then applies smoothed gain and pan and updates the meters. For each frame renderVoice steps the
 * envelope first, then reads the sample directly or through grains, and moves the position
 * afterwards. The mixes and vibrato are shared by a layer's voices, so they must be ready before
 * the first voice runs.
 */
#include "content/SampleData.h"
#include "sampler/CatmullRom.h"
#include "sampler/SamplerImpl.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace vtl::chop {

namespace {

constexpr double kUnbounded = std::numeric_limits<double>::max();

inline float frameAt(const float* d, int32_t frames, int64_t i)
{
    return i >= 0 && i < frames ? d[i] : 0.0f;
}

// Catmull-Rom of one channel at frame i + t; frames outside the sample read 0.
inline float cubic(const float* d, int32_t frames, int64_t i, float t)
{
    // The four-point curve needs frames i - 1 to i + 2; only near the sample's edges is the slower
    // checked read needed.
    if (i >= 1 && i + 2 < frames)
        return catmullRom(d[i - 1], d[i], d[i + 1], d[i + 2], t);
    return catmullRom(frameAt(d, frames, i - 1), frameAt(d, frames, i), frameAt(d, frames, i + 1),
                      frameAt(d, frames, i + 2), t);
}

// The voice's frames at range position q (no folding).
inline void readRaw(const Voice& v, double q, float& l, float& r)
{
    // With start 100 and end 200, q = 0 reads frame 100 forwards but frame 199 in reverse, so
    // callers can count q upwards either way.
    const double x = v.reverse ? double(v.end) - 1.0 - q : double(v.start) + q;
    const double fi = std::floor(x);
    const int64_t i = int64_t(fi);
    const float t = float(x - fi);
    l = cubic(v.view.left, v.view.frames, i, t);
    r = v.view.right == v.view.left ? l : cubic(v.view.right, v.view.frames, i, t);
}

} // namespace

void Sampler::Impl::readAt(const Voice& v, double pos, float& l, float& r) noexcept
{
    const double len = v.length;
    double q = pos;
    if (v.pingPong) {
        double folded = pos;
        // With length 100, 130 folds to 70, and -30 becomes 170 and then 30.
        if (!(pos >= 0.0 && pos <= len)) { // the fold leaves 0..length as it is
            folded = std::fmod(pos, 2.0 * len);
            if (folded < 0.0)
                folded += 2.0 * len;
            if (folded > len)
                folded = 2.0 * len - folded;
        }
        // Keeps the turning point just below the length, so the read starts inside the range.
        q = std::min(folded, len - 1e-6);
    } else if (v.looping) {
        if (!(pos >= 0.0 && pos < len)) { // the wrap leaves 0..length as it is
            q = std::fmod(pos, len);
            if (q < 0.0)
                q += len;
        }
    } else if (!(pos >= 0.0 && pos <= len)) {
        l = r = 0.0f;
        return;
    }
    readRaw(v, q, l, r);
    // Over the last `crossfade` frames the end blends into the material just before the range's
    // start. With length 1000 and crossfade 100, position 950 mixes equal parts of 950 and -50. At
    // the end only the second read is left, which meets position 0 without a jump after the wrap.
    if (v.looping && v.crossfade > 0.0 && q >= len - v.crossfade) {
        const float u = float((q - (len - v.crossfade)) / v.crossfade);
        float l2 = 0.0f;
        float r2 = 0.0f;
        readRaw(v, q - len, l2, r2);
        l = (1.0f - u) * l + u * l2;
        r = (1.0f - u) * r + u * r2;
    }
}

double remaining(const Voice& v, double speed) noexcept
{
    if (v.looping)
        return kUnbounded;
    // A forward ping-pong voice still has to travel out and back: at position 30 of 100 it has 170
    // frames to go, and on the way back just its position.
    const double left = v.direction < 0 ? v.position : v.pingPong ? 2.0 * v.length - v.position : v.length - v.position;
    return left / speed;
}

bool advance(Voice& v, double speed) noexcept
{
    // Without ping-pong only the upper end is tested, so such a voice has to run with direction 1.
    v.position += double(v.direction) * speed;
    if (!v.pingPong) {
        if (v.position >= v.length) {
            if (!v.looping) {
                v.finished = true;
                return false;
            }
            v.position = std::fmod(v.position, v.length);
            return true;
        }
        return false;
    }
    bool turned = false;
    if (v.position >= v.length) {
        // Reflects the overshoot as well: 105 in a range of 100 becomes 95, heading back.
        v.position = 2.0 * v.length - v.position;
        v.direction = -1;
        turned = true;
    }
    if (v.position < 0.0) {
        // A ping-pong one-shot ends when it returns to the start, not at the turn.
        if (!v.looping) {
            v.finished = true;
            return turned;
        }
        v.position = -v.position;
        v.direction = 1;
        turned = true;
    }
    return turned;
}

// Attack and decay are linear, release is a repeated multiplication. `amp` is written only when
// the result is true.
bool Sampler::Impl::stepEnvelope(Voice& v, float& amp) noexcept
{
    switch (v.stage) {
    case 0:
        v.level += v.attackStep;
        if (v.level >= 1.0f) {
            // A decay of one frame or less is skipped, so the level goes straight to sustain in
            // the frame where the attack completes.
            if (v.decayStep >= 1.0f) {
                v.stage = 2;
                v.level = v.sustainLevel;
            } else {
                v.stage = 1;
                v.level = 1.0f;
            }
        }
        break;
    case 1:
        v.level -= v.decayStep;
        if (v.level <= v.sustainLevel) {
            v.level = v.sustainLevel;
            v.stage = 2;
        }
        break;
    case 2: v.level = v.sustainLevel; break;
    case 3:
        v.level *= v.releaseFactor;
        // Multiplying only creeps towards zero, so the voice is ended at 1e-4, which is -80 dB.
        if (v.level < 1e-4f) {
            v.stage = 4;
            v.active = false;
            return false;
        }
        break;
    default: v.active = false; return false;
    }
    float killFactor = 1.0f;
    if (v.kill == 0) {
        v.active = false;
        return false;
    }
    // The kill fade runs on top of any stage. Started at a killLength of 4 it gives 1, 0.75, 0.5
    // and 0.25, and the next frame ends the voice; -1 means no kill.
    if (v.kill > 0) {
        killFactor = float(v.kill) / float(v.killLength);
        --v.kill;
    }
    amp = killFactor * v.level * v.gain;
    return true;
}

void Sampler::Impl::renderVoice(Voice& v, int m) noexcept
{
    float* mixLeft = mixL[v.layer];
    float* mixRight = mixR[v.layer];
    const float* vibrato = vib[v.layer];
    const double pitchRate = std::exp2(double(v.pitch) / 12.0);
    const double pp = v.pingPong ? double(v.ppRate) : 1.0;
    // Only a one-shot with a declick fades towards the end of its range.
    const bool fadeOut = v.declick >= 1.0f && !v.looping;
    for (int f = 0; f < m; ++f) {
        float amp = 0.0f;
        if (!stepEnvelope(v, amp))
            return;
        const double increment = pp * v.baseRate * pitchRate * double(vibrato[f]);
        float l = 0.0f;
        float r = 0.0f;
        double left = 0.0;
        if (v.stretchMode == 0) {
            // advance() set this in the previous frame, after its sample had been read, so the
            // voice stops here before reading past its range.
            if (v.finished) {
                v.active = false;
                return;
            }
            readAt(v, v.position, l, r);
            if (fadeOut)
                left = remaining(v, increment);
            advance(v, increment);
        } else {
            // A finished voice starts no more grains, but stays active until those already playing
            // have ended.
            if (!v.finished)
                scheduleGrains(v, increment);
            const bool sounding = renderGrains(v, increment, l, r);
            if (v.finished) {
                if (!sounding) {
                    v.active = false;
                    return;
                }
                left = 0.0;
            } else {
                // The position ignores pitch and vibrato, which reach only the grains through
                // `increment`. A stretch of 2 therefore doubles the duration and leaves the pitch
                // alone.
                const double speed = pp * v.baseRate / v.stretch;
                if (fadeOut)
                    left = remaining(v, speed);
                if (advance(v, speed))
                    v.grainIndex = -1;
            }
        }
        ++v.played;
        float g = 1.0f;
        if (v.declick >= 1.0f) {
            // `played` is already counted up, so a declick of 48 starts at 1/48 and reaches full
            // level on frame 48.
            g = std::min(float(double(v.played) / double(v.declick)), 1.0f);
            if (fadeOut)
                g = std::min(g, float(std::min(left / double(v.declick), 1.0)));
        }
        const float a = amp * g;
        mixLeft[f] += l * a;
        mixRight[f] += r * a;
    }
}

// `m` must not exceed kSegment, the size of the mix buffers. Outputs are overwritten from `offset`
// on; a null output is skipped while smoothing and meters still move on.
void Sampler::Impl::renderSegment(int offset, int m, float* const* left, float* const* right) noexcept
{
    for (int l = 0; l < kNumChopLayers; ++l) {
        std::fill_n(mixL[l], m, 0.0f);
        std::fill_n(mixR[l], m, 0.0f);
        const double depth = vibDepth[size_t(l)];
        const double step = double(vibRate[size_t(l)]) / sampleRate;
        double& phase = vibPhase[size_t(l)];
        for (int f = 0; f < m; ++f) {
            // Depth is in semitones: a depth of 1 swings the rate between about 0.944 and 1.059.
            vib[l][f] = depth > 0.0 ? float(std::exp2(depth * std::sin(2.0 * std::numbers::pi * phase) / 12.0)) : 1.0f;
            phase += step;
            if (phase >= 1.0)
                phase -= 1.0;
        }
    }
    for (Voice& v : voices)
        if (v.active)
            renderVoice(v, m);
    for (int l = 0; l < kNumChopLayers; ++l) {
        Smoother& g = gain[size_t(l)];
        Smoother& p = pan[size_t(l)];
        float* outL = left != nullptr ? left[l] : nullptr;
        float* outR = right != nullptr ? right[l] : nullptr;
        float peakL = meter[l][0];
        float peakR = meter[l][1];
        for (int f = 0; f < m; ++f) {
            g.current = g.target + (g.current - g.target) * g.coefficient;
            p.current = p.target + (p.current - p.target) * p.coefficient;
            // panAt starts as NaN, which differs from everything, so the first frame always
            // computes the gains. The sqrt 2 makes the centre 1.0 on both sides, and hard left
            // 1.414 and 0.
            if (p.current != panAt[l]) { // a settled pan costs no sine
                const float theta = (p.current + 1.0f) * float(std::numbers::pi / 4.0);
                panAt[l] = p.current;
                panGain[l][0] = std::cos(theta) * std::numbers::sqrt2_v<float>;
                panGain[l][1] = std::sin(theta) * std::numbers::sqrt2_v<float>;
            }
            float yl = mixL[l][f] * g.current * panGain[l][0];
            float yr = mixR[l][f] * g.current * panGain[l][1];
            // Lets a dying tail become exact zero instead of passing ever smaller numbers on.
            if (std::fabs(yl) < 1e-20f)
                yl = 0.0f;
            if (std::fabs(yr) < 1e-20f)
                yr = 0.0f;
            if (outL != nullptr)
                outL[offset + f] = yl;
            if (outR != nullptr)
                outR[offset + f] = yr;
            // A new peak registers at once, then falls by meterDecay per frame; it is measured
            // after gain and pan.
            peakL = std::max(peakL * meterDecay, std::fabs(yl));
            peakR = std::max(peakR * meterDecay, std::fabs(yr));
        }
        meter[l][0] = peakL;
        meter[l][1] = peakR;
    }
}

} // namespace vtl::chop
